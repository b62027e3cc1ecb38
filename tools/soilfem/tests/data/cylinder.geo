// A thick cylinder, inner radius 1, outer 2, a slice 0.5 high: in the
// axisymmetric plane, x is the radius.
a = 1; b = 2; h = 0.5; s = 0.1;
Point(1) = {a, 0, 0, s}; Point(2) = {b, 0, 0, s}; Point(3) = {b, h, 0, s}; Point(4) = {a, h, 0, s};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Physical Curve("bottom") = {1}; Physical Curve("outer") = {2}; Physical Curve("top") = {3}; Physical Curve("inner") = {4};
Physical Surface("ring") = {1};
