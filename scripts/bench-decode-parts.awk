# Sorts perf's report (--sort dso,sym, -g none) into the parts of a decode,
# each as a share and as microseconds of `total` (an audio second's time).
# A symbol goes to the first part whose pattern it matches.
BEGIN {
  n = split("filter|resampler|reading the file|checkpoints|card|drawing|tape|start-up|kernel|other", order, "|")
  pattern["filter"] = "hellqueue|hellfilter|hellflush"
  pattern["resampler"] = "libsoxr|soxr"
  pattern["reading the file"] = "WavInput|wav_input"
  pattern["checkpoints"] = "enter|checkpoint|resident|bioskey|quiet|ScriptPlayer|NothingMore|Machine::publish|publish_card|publish_screen|deliver_interrupts|advance_chips|SimulatedClock"
  pattern["card"] = "Mixer|SoundCard|Dma|getdat|Pic|PortBus"
  pattern["drawing"] = "putpixel|lineto|moveto|setviewport|clearviewport|getx|gety|Vga::|hellsch|line|scope"
  pattern["tape"] = "Tape|png|libz|adler32|deflate|crc32|publish_dots|record_dot|take_dots"
  pattern["start-up"] = "ld-linux"
  pattern["kernel"] = "kernel"
}
$1 ~ /%$/ {
  share = $1; sub(/%/, "", share)
  what = $2 " " $0
  for (i = 1; i <= n; i++) {
    p = order[i]
    if (p == "other" || what ~ pattern[p]) { part[p] += share; break }
  }
}
END {
  for (i = 1; i <= n; i++) {
    p = order[i]
    printf "  %-18s %5.1f %%  %7.1f us\n", p, part[p], part[p] * total / 100
  }
}
