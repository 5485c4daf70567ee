#!/bin/sh
# comamodel sequence over small frames with two workers, writing and then
# replacing every output, under ThreadSanitizer: any race report fails it.
# Usage: sequence_under_tsan.sh COMAMODEL SUPPRESSIONS
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$2"
mkdir "$dir/out"
for seed in 1 2 3 4 5 6; do
  "$tool" sample "$dir/f$seed.fits" --size 96x80 --seed "$seed" >/dev/null
done
"$tool" sequence "$dir"/f*.fits --outdir "$dir/out" --center 40,36 --radius 20 \
  --outputs model,residual,ratio,profile,preview,plot --jobs 2 --log "$dir/out/log.csv"
"$tool" sequence "$dir"/f*.fits --outdir "$dir/out" --center 40,36 --radius 20 \
  --outputs model,residual,ratio,profile,preview,plot --jobs 2 --log "$dir/out/log.csv" --force
