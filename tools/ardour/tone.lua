ardour {
	["type"]    = "dsp",
	name        = "QvTone",
	category    = "Instrument",
	license     = "MIT",
	author      = "test",
	description = [[440 + 660 Hz sines, replacing the input]]
}
function dsp_ioconfig () return { [1] = { audio_in = -1, audio_out = -1 }, } end
function dsp_init (rate) r = rate end
local n = 0
function dsp_run (ins, outs, n_samples)
	local a = {}
	for s = 1, n_samples do
		local t = (n + s - 1) / r
		a[s] = 0.25 * math.sin (2 * math.pi * 440 * t) + 0.25 * math.sin (2 * math.pi * 660 * t)
	end
	n = n + n_samples
	for c = 1, #outs do outs[c]:set_table (a, n_samples) end
end
