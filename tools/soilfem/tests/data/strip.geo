// Half of a flexible strip footing of width 1 under a uniform pressure,
// the axis of symmetry at x = 0: 5 wide, 3 deep, finest at the loaded
// edge's end (0.5, 0).
w = 5; d = 3; b = 0.5; fine = 0.05; far = 0.8;
Point(1) = {0, 0, 0, fine}; Point(2) = {b, 0, 0, fine}; Point(3) = {w, 0, 0, far};
Point(4) = {w, -d, 0, far}; Point(5) = {0, -d, 0, far};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 5}; Line(5) = {5, 1};
Curve Loop(1) = {1, 2, 3, 4, 5}; Plane Surface(1) = {1};
Physical Curve("loaded") = {1}; Physical Curve("free") = {2}; Physical Curve("side") = {3};
Physical Curve("base") = {4}; Physical Curve("axis") = {5};
Physical Surface("soil") = {1};
