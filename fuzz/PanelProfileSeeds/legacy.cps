[MidiConfig]
MV_F3_b0=176
MV_F3_b1=7
MV_B1_b0=144
MV_B1_b1=60
