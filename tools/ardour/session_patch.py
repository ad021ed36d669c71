# Writes the plucks region, the session range and the Mix lane (port 98, as setup.lua prints) into
# the session file that setup.lua saved.
import re, sys, shutil, os
path = sys.argv[1]
SC = 5880  # superclocks per sample at 48 kHz
a = lambda s: "a%d" % (s * SC)
length = 120000  # 2.5 s
end = 336000     # 7 s
s = open(path).read()
os.makedirs(os.environ["QV_WORK"] + "/sess/interchange/sess/audiofiles", exist_ok=True)
shutil.copy(os.environ["QV_WORK"] + "/plucks.wav", os.environ["QV_WORK"] + "/sess/interchange/sess/audiofiles/plucks.wav")
s = s.replace('id-counter="396"', 'id-counter="2000"') if 'id-counter="396"' in s else re.sub(r'id-counter="\d+"', 'id-counter="2000"', s, count=1)
s = s.replace("<Sources/>", '<Sources>\n'
  '<Source name="plucks.wav" type="audio" flags="" id="901" captured-for="" take-id="" channel="0" origin="" gain="1"/>\n'
  '<Source name="plucks.wav" type="audio" flags="" id="902" captured-for="" take-id="" channel="1" origin="" gain="1"/>\n'
  '</Sources>')
s = s.replace("<Locations/>", '<Locations>\n<Location id="903" name="session" start="%s" end="%s" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n</Locations>' % (a(0), a(end)))
region = ('<Region name="plucks" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="0" import="0" external="0" '
  'sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="%s" length="%s@%s" '
  'sync-position="%s" ancestral-start="%s" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" id="904" type="audio" '
  'source-0="901" source-1="902" master-source-0="901" master-source-1="902" channels="2" envelope-active="0" default-fade-in="0" default-fade-out="0" '
  'fade-in-active="0" fade-out-active="0" scale-amplitude="1"/>') % (a(0), a(length), a(0), a(0), a(0))
s = re.sub(r'(<Playlist id="\d+" name="Plucks"[^>]*?)/>', lambda m: m.group(1) + '>\n' + region + '\n</Playlist>', s, count=1)
pts = [(0,100),(23999,100),(24000,30),(47999,30),(48000,70),(72000,70),(144000,0),(167999,0),(168000,100),(end,100)]
ev = "\n".join("%s %g" % (a(t), v) for t, v in pts) + "\n"
s, n = re.subn(r'(<AutomationList automation-id="parameter-98"[^>]*?)time-domain="BeatTime"([^>]*state="Play">\s*<events>)[^<]*(</events>)',
    lambda m: m.group(1) + 'time-domain="AudioTime"' + m.group(2) + ev + m.group(3), s)
assert n == 1
open(path, "w").write(s)
