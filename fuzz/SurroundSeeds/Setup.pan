[Pan]
PanBase=0.500000
PanLaw=-2.999988
PanFlags=6
