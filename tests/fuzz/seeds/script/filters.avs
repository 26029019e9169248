ColorBars(length=5, width=64, height=48).ConvertToYUY2().BilinearResize(32, 32)
AssumeFPS(25)
