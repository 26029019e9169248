BlankClip(length=10, width=64, height=64)
Crop(2147483000, 0, 720, 96)
