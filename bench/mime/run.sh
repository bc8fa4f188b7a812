#!/usr/bin/env bash
# Parse throughput against GMime 3 on one generated corpus, and the peak
# memory of a message with a 100 MB base64 attachment (from RawMail lines and
# from one byte buffer).
set -euo pipefail
: "${BUILD:?BUILD must name the build directory}"
"$BUILD/bench/mime/mime_bench" "${MIME_BENCH_MESSAGES:-3000}"
"$BUILD/bench/mime/mime_memory_bench" "${MIME_BENCH_ATTACHMENT_MB:-100}" lines
"$BUILD/bench/mime/mime_memory_bench" "${MIME_BENCH_ATTACHMENT_MB:-100}" bytes
# Growth with the number of parts (time per part at 100,000 against 25,000).
"$BUILD/bench/mime/mime_scaling_bench" "${MIME_BENCH_PARTS:-100000}"
