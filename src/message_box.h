// The error message box shown when a model rejects a parameter.
#pragma once

#include <string_view>

namespace soil {

constexpr int kMessageBufferLength = 256; // message and title buffers, zero included

// Shows the message (trailing blanks cut) under the deliverable's title and
// waits for OK. Only shows: logs nothing, changes nothing.
void ok_messagebox(std::string_view message);

} // namespace soil
