[Declipping]
Samples=3
Smooth=1
Flags=1
dB=-0.100000
