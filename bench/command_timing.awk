# The summary of bench/command_timing.sh: reads its lines
#   m <family> <kind> <size> <ny> <activity> <mode> <line> <T> <begin> <write> <poll> <check> <seen>
# (size: NX for HMMM and HMMV, DX for YMMM, whose width is 256 - DX), fits per kind
#   T = kStart + ny * (kLine + width * kByte16 / 16)
# at least 1.02 * T + 32 for every measurement, the sum of its relative excess over those
# bounds as small as the integer constants allow (or takes the constants from `model`,
# "KIND:start:line:byte16 ..."), and prints the table.
function width_of(kind, size) { return kind == "YMMM" ? 256 - size : size }
function model_of(kind, w, ny) {
  return k_start[kind] + ny * (k_line[kind] + w * k_byte[kind] / 16)
}
# kStart for given kLine, kByte16: the least that meets every bound.
function least_start(kind, line, byte16,   s, start, need) {
  start = -1e18
  for (s = 1; s <= n_shape[kind]; s++) {
    need = bound[kind, s] - shape_ny[kind, s] * (line + shape_w[kind, s] * byte16 / 16)
    need = int(need) + (need > int(need) ? 1 : 0)
    if (need > start) start = need
  }
  return start
}
function excess(kind, start, line, byte16,   s, sum, m) {
  sum = 0
  for (s = 1; s <= n_shape[kind]; s++) {
    m = start + shape_ny[kind, s] * (line + shape_w[kind, s] * byte16 / 16)
    sum += (m - bound[kind, s]) / bound[kind, s]
  }
  return sum
}
function search(kind, line_lo, line_hi, line_step, byte_lo, byte_hi, byte_step,   l, b, st, e) {
  for (l = line_lo; l <= line_hi; l += line_step) {
    for (b = byte_lo; b <= byte_hi; b += byte_step) {
      st = least_start(kind, l, b)
      if (st < 0) st = 0
      e = excess(kind, st, l, b)
      if (best_e == "" || e < best_e) { best_e = e; best_l = l; best_b = b; best_s = st }
    }
  }
}
$1 == "m" {
  kind = $3; shape = $4 "x" $5
  if (!((kind, shape) in shape_index)) {
    shape_index[kind, shape] = ++n_shape[kind]
    shape_w[kind, n_shape[kind]] = width_of(kind, $4)
    shape_ny[kind, n_shape[kind]] = $5
    shape_name[kind, n_shape[kind]] = shape
  }
  s = shape_index[kind, shape]
  b = 1.02 * $9 + 32
  if (!((kind, s) in bound) || b > bound[kind, s]) bound[kind, s] = b
  key = $2 SUBSEP kind SUBSEP s SUBSEP $6 SUBSEP $7
  if (!(key in count)) { order[++n_key] = key; low[key] = $9; high[key] = $9 }
  count[key]++; sum[key] += $9
  if ($9 < low[key]) low[key] = $9
  if ($9 > high[key]) high[key] = $9
  if ($13 == "bad") bad++
  if ($13 == "ok") ok++
  if ($6 == "poll" && $12 != "-" && ($12 + 0 > poll_max || poll_n == 0)) poll_max = $12 + 0
  if ($6 == "poll" && $12 != "-") poll_n++
  seen_n[$14]++
}
END {
  n_model = split(model, given, " ")
  for (i = 1; i <= n_model; i++) {
    split(given[i], part, ":")
    k_start[part[1]] = part[2]; k_line[part[1]] = part[3]; k_byte[part[1]] = part[4]
  }
  for (kind in n_shape) {
    if (kind in k_start) continue
    best_e = ""
    search(kind, 0, 2000, 16, 0, 800, 8)
    cl = best_l; cb = best_b
    search(kind, (cl > 16 ? cl - 16 : 0), cl + 16, 1, (cb > 8 ? cb - 8 : 0), cb + 8, 1)
    k_start[kind] = best_s; k_line[kind] = best_l; k_byte[kind] = best_b
  }
  print "Model: T = kStart + ny * (kLine + width * kByte16 / 16), at least 1.02 * T + 32 for every measurement"
  for (kind in k_start) {
    printf "  %s: kStart %d, kLine %d, kByte %d/16 (%.4f)\n", kind, k_start[kind], k_line[kind],
      k_byte[kind], k_byte[kind] / 16
  }
  printf "Checked commands: %d right, %d wrong. Z80 polls after the end: at most %d T-states (%d polls).\n",
    ok, bad, poll_max, poll_n
  printf "CE first seen set at (T-states after the OUT):"
  for (v in seen_n) printf " %s (%d)", v, seen_n[v]
  print ""
  printf "%-6s %-4s %-9s %-8s %-4s %9s %11s %9s %9s %9s %7s\n", "family", "kind", "shape", \
    "activity", "mode", "min", "mean", "max", "model", "max-model", "model/max"
  for (i = 1; i <= n_key; i++) {
    split(order[i], f, SUBSEP)
    kind = f[2]; s = f[3]
    m = model_of(kind, shape_w[kind, s], shape_ny[kind, s])
    printf "%-6s %-4s %-9s %-8s %-4s %9d %11.1f %9d %9d %9d %7.3f\n", f[1], kind, shape_name[kind, s], \
      f[4], f[5], low[order[i]], sum[order[i]] / count[order[i]], high[order[i]], m, \
      high[order[i]] - m, m / high[order[i]]
  }
}
