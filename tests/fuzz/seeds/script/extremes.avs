BlankClip(length=2147483647, width=64, height=64)
Trim(0, -2147483647)
AddBorders(2000000000, 0, 0, 0)
