#!/usr/bin/env node
// CSV parsing throughput of papaparse on the file that bench_csv reads, for
// comparison in the same run (bench/csv_compare.sh).
//
//   node bench/csv_papaparse.js FILE [iterations]
//
// Parses the whole text as ";"-separated records: into arrays of strings, into
// objects keyed by the header's names (header), and so with numbers converted
// (dynamicTyping), the empty line at the end skipped; the median of the
// iterations each. Prints one line per mode:
// "papaparse <mode>: <rows> rows, <ms> ms, <MiB/s> MiB/s".
'use strict';

const fs = require('fs');
const Papa = require('papaparse');

const file = process.argv[2];
const iterations = Number(process.argv[3] || 3);
const text = fs.readFileSync(file, 'utf8');
const mib = Buffer.byteLength(text, 'utf8') / 1048576;

const modes = [
  ['strings', {}],
  ['header', { header: true }],
  ['header typed', { header: true, dynamicTyping: true }],
];
for (const [mode, options] of modes) {
  const times = [];
  let rows = 0;
  for (let i = 0; i < iterations; ++i) {
    const start = process.hrtime.bigint();
    const r = Papa.parse(text, { delimiter: ';', skipEmptyLines: true, ...options });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (r.errors.length) throw new Error(`papaparse: ${r.errors[0].message}`);
    rows = r.data.length;
  }
  times.sort((a, b) => a - b);
  const ms = times[Math.floor(times.length / 2)];
  console.log(`papaparse ${mode}: ${rows} rows, ${ms.toFixed(0)} ms, ${(mib / (ms / 1000)).toFixed(1)} MiB/s`);
}
