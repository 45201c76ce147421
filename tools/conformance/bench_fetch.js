#!/usr/bin/env node
// Fetch throughput of the npm client "hdb" against hanasim.
//
//   node bench_fetch.js --port N --user U --password PW [--rows 1000000] [--table bench_fetch] [--setup]
//
// --setup (re)creates the table: a timestamp and ten bigint columns, --rows rows.
// Prints "npm hdb: <rows> rows in <s> s, <rows/s> rows/s, cpu <s> s".
'use strict';

const hdb = require('hdb');

function arg(name, def) {
  const i = process.argv.indexOf('--' + name);
  return i < 0 ? def : process.argv[i + 1];
}
const port = Number(arg('port', 30015));
const user = arg('user', 'SYSTEM');
const password = arg('password', process.env.HANASIM_PASSWORD || '');
const rows = Number(arg('rows', 1000000));
const table = arg('table', 'bench_fetch');
const setup = process.argv.includes('--setup');

const client = hdb.createClient({ host: '127.0.0.1', port, user, password });
client.on('error', (e) => console.error('connection error:', e.message));
const exec = (sql) => new Promise((res, rej) => client.exec(sql, (e, r) => (e ? rej(e) : res(r))));

async function main() {
  await new Promise((res, rej) => client.connect((e) => (e ? rej(e) : res())));
  if (setup) {
    await exec(`drop table ${table}`).catch(() => {});
    const cols = Array.from({ length: 10 }, (_, k) => `c${k + 1} bigint`).join(', ');
    await exec(`create column table ${table} (ts timestamp, ${cols})`);
    const vals = Array.from({ length: 10 }, (_, k) => `i * ${k + 1} + ${k}`).join(', ');
    await exec(`insert into ${table} with recursive s(i) as (select 1 union all select i + 1 from s where i < ${rows})
                select add_seconds('2024-01-01 00:00:00', i * 10), ${vals} from s`);
    client.end();
    return;
  }
  const start = process.hrtime.bigint();
  const cpu0 = process.cpuUsage();
  const rs = await new Promise((res, rej) => client.execute(`select * from ${table}`, (e, r) => (e ? rej(e) : res(r))));
  rs.setFetchSize(32767);
  let n = 0;
  await new Promise((res, rej) => {
    const s = rs.createArrayStream();
    s.on('data', (batch) => { n += batch.length; });
    s.on('end', res);
    s.on('error', rej);
  });
  const sec = Number(process.hrtime.bigint() - start) / 1e9;
  const used = process.cpuUsage(cpu0);
  const cpu = (used.user + used.system) / 1e6;
  if (!rs.closed) rs.close();
  console.log(`npm hdb: ${n} rows in ${sec.toFixed(3)} s, ${Math.round(n / sec)} rows/s, cpu ${cpu.toFixed(3)} s`);
  client.end();
}

main().catch((e) => {
  console.error('bench_fetch:', e.message);
  process.exit(1);
});
