// The numerical library (vector and matrix kernels, principal stresses and
// back-rotation, their closed form and bounds, matrix inversion), the
// diagnostic log with its writers and field formatters, and the stop path.
//
// Conventions: arrays are counted from 1 in the descriptions below and stored
// contiguously; matrices column by column with a leading dimension L, element
// (i, j) at (j - 1) L + i. A count of zero or less is an empty range. No
// routine allocates (except matinvpiv's work matrix) or keeps anything
// between calls.
//
// The one include that gives callers the whole library; each part has its
// own header for a caller that needs only one.
#pragma once

#include "field_format.h"
#include "kernels.h"
#include "log.h"
#include "matinv.h"
#include "principal.h"
#include "principal_bounds.h"
#include "principal_closed_form.h"
