#!/usr/bin/env bash
# The CRC-32 method chosen on x86-64 processors that lack the instructions of the faster ones,
# as qemu-x86_64 plays them: crc32_check must find the methods and choose the one that the model
# has, and tovrak-list must list a full image as it does natively, rather than die of an
# instruction the model does not have.
#   cpu_models_test.sh QEMU_X86_64 CRC32_CHECK TOVRAK_LIST MAKE_IMAGE
set -euo pipefail
qemu=$1
crc32_check=$2
list=$3
make_image=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make_image" full "$scratch/full.img"
"$list" "$scratch/full.img" >"$scratch/native"

failed=0
# The model, and the method that it must get: Penryn and Nehalem have SSE4.1 but no PCLMULQDQ,
# Haswell PCLMULQDQ but no AVX-512.
for row in qemu64:slicing_by_8 Penryn:slicing_by_8 Nehalem:slicing_by_8 Haswell:carry_less_multiply; do
  model=${row%%:*}
  method=${row#*:}
  if ! "$qemu" -cpu "$model" "$crc32_check" >"$scratch/check" 2>&1; then
    echo "$model: crc32_check failed:"
    cat "$scratch/check"
    failed=1
  elif ! grep -qx "chosen: $method" "$scratch/check"; then
    echo "$model: expected the method $method, got:"
    cat "$scratch/check"
    failed=1
  fi
  status=0
  "$qemu" -cpu "$model" "$list" "$scratch/full.img" >"$scratch/listing" 2>"$scratch/err" || status=$?
  if [ "$status" -ne 0 ] || ! cmp -s "$scratch/native" "$scratch/listing"; then
    echo "$model: tovrak-list exited with $status, or listed otherwise than natively:"
    cat "$scratch/err"
    diff "$scratch/native" "$scratch/listing" | head -n 5 || true
    failed=1
  fi
done
if [ "$failed" -eq 0 ]; then
  echo "chosen as each model has it, and listed as natively"
fi
exit "$failed"
