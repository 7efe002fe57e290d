[MidiConfig]
PLAY=007f5e90
STOP=F0 00 01 20 10 xx F7 
TrackVolumeFader0=000007b0
TrackVolumeFader0_a=000027b0
Motorfader=TRUE
[Option]
TrackOffset=0
Trackcount=8
MidiOutMode=2
MIDIStartupFile=start.mid
Peakmetermode=1
[Scale]
Scale1_values0=0
Scale2_values0=0
Scale1_values1=1
Scale2_values1=1
