#!/usr/bin/env node
// hanasim with SAP's Node.js client "@sap/hana-client" (a black-box peer):
//
//   node hanaclient.js --hanasim <path to the hanasim executable>
//
// Exact DECIMAL(38,0) / DECIMAL(38,10) extremes, HANA's error codes for bad
// values, 100,000 rows paged through FETCHNEXT, and a statement cancelled from a
// second connection (ALTER SYSTEM CANCEL SESSION) failing with 139, and 3 MB
// BLOB and NCLOB parameters (WRITELOB).
'use strict';

// (the peer refuses PBKDF2 with fewer than 15,000 rounds)
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const hana = require('@sap/hana-client');

const args = process.argv.slice(2);
const hanasimPath = args[args.indexOf('--hanasim') + 1];
if (args.indexOf('--hanasim') < 0 || !hanasimPath) {
  console.error('usage: node hanaclient.js --hanasim <path>');
  process.exit(2);
}
const USER = 'TESTER';
const PASSWORD = 'Peer-' + Math.random().toString(36).slice(2);
let failures = 0;
let count = 0;

function ok(cond, name, detail) {
  count += 1;
  if (!cond) failures += 1;
  console.log(`${cond ? 'ok' : 'not ok'} ${count} - ${name}${!cond && detail !== undefined ? ': ' + detail : ''}`);
}

function startServer(dbFile) {
  return new Promise((resolve, reject) => {
    const p = spawn(hanasimPath, ['--port', '0', '--user', USER, '--password', PASSWORD, '--pbkdf2-rounds', '15000',
      '--db', dbFile], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('hanasim did not start: ' + out)), 30000);
    p.stdout.on('data', (d) => {
      out += d.toString();
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ proc: p, port: Number(m[1]) }); }
    });
    p.on('exit', (code) => reject(new Error('hanasim exited with ' + code + ': ' + out)));
  });
}

function connect(port) {
  const c = hana.createConnection();
  return new Promise((resolve, reject) => c.connect({ serverNode: '127.0.0.1:' + port, uid: USER, pwd: PASSWORD },
    (e) => (e ? reject(e) : resolve(c))));
}

const exec = (c, sql, params = []) => new Promise((resolve) => c.exec(sql, params,
  (e, r) => resolve(e ? { code: e.code, message: e.message } : { rows: r })));

async function decimals(c) {
  await exec(c, 'create column table peer_dec (id int, a decimal(38,0), b decimal(38,10))');
  const vals = [['99999999999999999999999999999999999999', '9999999999999999999999999999.9999999999'],
    ['-99999999999999999999999999999999999999', '-9999999999999999999999999999.9999999999']];
  for (let i = 0; i < vals.length; ++i)
    await exec(c, 'insert into peer_dec values (?, ?, ?)', [i, vals[i][0], vals[i][1]]);
  const r = await exec(c, 'select a, b from peer_dec order by id');
  const got = (r.rows || []).map((x) => [String(x.A), String(x.B)]);
  ok(JSON.stringify(got) === JSON.stringify(vals), 'DECIMAL(38,0) and DECIMAL(38,10) extremes round-trip exactly',
    JSON.stringify(r));
}

async function errorCodes(c) {
  await exec(c, 'create column table peer_chk (n nvarchar(50), i integer, d date)');
  const cases = [
    ["insert into peer_chk (n) values ('" + 'x'.repeat(60) + "')", 274],
    ["insert into peer_chk (i) values ('abc')", 339],
    ["insert into peer_chk (d) values ('2023-02-29')", 303],
    ['select 1/0 from dummy', 304],
    ["select cast('abc' as integer) from dummy", 339],
  ];
  for (const [sql, code] of cases) {
    const r = await exec(c, sql);
    ok(r.code === code, `error ${code}: ${sql.slice(0, 50)}`, JSON.stringify(r));
  }
}

async function paging(c) {
  const r = await exec(c, 'with recursive s(x) as (select 1 union all select x + 1 from s where x < 100000) ' +
    'select x from s');
  const rows = r.rows || [];
  let inOrder = rows.length === 100000;
  for (let i = 0; inOrder && i < rows.length; ++i) inOrder = rows[i].X === i + 1;
  ok(inOrder, '100,000 rows paged through FETCHNEXT, complete and in order', rows.length);
}

async function cancel(c, admin) {
  const id = (await exec(c, 'select current_connection as id from dummy')).rows[0].ID;
  const running = exec(c, 'call hanasim_sleep(60)');
  const t0 = Date.now();
  let result;
  for (;;) {
    const state = await Promise.race([running, new Promise((res) => setTimeout(() => res(null), 200))]);
    if (state) { result = state; break; }
    await exec(admin, `alter system cancel session '${id}'`);
  }
  ok(result.code === 139 && Date.now() - t0 < 20000, 'ALTER SYSTEM CANCEL SESSION ends the statement with 139',
    JSON.stringify(result));
  const after = await exec(c, 'select 1 as one from dummy');
  ok(after.rows && after.rows[0].ONE === 1, 'the cancelled session goes on', JSON.stringify(after));
}

// 3 MB LOB parameters: more than one request holds, the rest goes in WRITELOB requests
async function largeLobs(c) {
  // (text of the Basic Multilingual Plane: with characters outside it, this client
  // sometimes sends a WRITELOB piece that announces 1 MB but carries no bytes,
  // which the server refuses)
  await exec(c, 'create column table peer_lob (id int, doc nclob, data blob)');
  const data = Buffer.alloc(3 << 20);
  for (let i = 0; i < data.length; ++i) data[i] = (i * 7 + (i >> 11)) & 0xff;
  const doc = 'aä€ö'.repeat(3 << 18).slice(0, 3 << 20);
  const w = await exec(c, 'insert into peer_lob values (?, ?, ?)', [1, doc, data]);
  const r = await exec(c, 'select data, doc, length(doc) as n from peer_lob where id = 1');
  const row = (r.rows || [])[0] || {};
  ok(!w.code && row.DATA && Buffer.compare(row.DATA, data) === 0, '3 MB BLOB parameter written and read back',
    JSON.stringify({ w, n: row.DATA && row.DATA.length }));
  ok(!w.code && row.DOC === doc, '3 MB NCLOB parameter written and read back',
    JSON.stringify({ w, n: row.DOC && row.DOC.length, want: doc.length }));
}

// the statement timeout (Statement.setTimeout, seconds): past it the statement is cancelled with 139
async function statementTimeout(c) {
  const st = await new Promise((res, rej) => c.prepare('call hanasim_sleep(30)', (e, s) => (e ? rej(e) : res(s))));
  st.setTimeout(1);
  const t0 = Date.now();
  const r = await new Promise((res) => st.exec([], (e) => res(e ? { code: e.code, message: e.message } : {})));
  const took = Date.now() - t0;
  ok(r.code === 139 && took >= 900 && took < 10000, 'a statement past its timeout fails with 139',
    JSON.stringify({ r, took }));
  const after = await exec(c, 'select 1 as one from dummy');
  ok(after.rows && after.rows[0].ONE === 1, 'the session goes on after a timeout', JSON.stringify(after));
}

// Runs a statement; a failure throws
const runner = (c) => async (sql, params) => {
  const r = await exec(c, sql, params || []);
  if (r.code) throw new Error(`${sql}: ${r.code} ${r.message}`);
  return r.rows;
};

// What a driver's test suite does, with this client: schemas, HANA's DDL and DML,
// sequences, catalogue views, functions, column metadata and error codes
async function driverSuite(c, other) {
  const run = runner(c);
  await run('create schema peer_schema');
  await run('set schema peer_schema');
  await run('create column table p_items (id integer primary key, name nvarchar(20) not null, amount decimal(10,2))');
  await run('insert into p_items values (?, ?, ?)', [1, 'one', '1.50']);
  const cur = await run('select current_schema, current_user from dummy');
  await run(`set schema ${USER}`);
  const meta = await new Promise((res) => c.prepare('select id, name, amount from peer_schema.p_items', (e, st) => {
    if (e) return res({ e: e.message });
    const m = st.getColumnInfo();
    st.drop(() => {});
    return res(m);
  }));
  ok(cur[0].CURRENT_SCHEMA === 'PEER_SCHEMA' && Array.isArray(meta) && meta[0].ownerName === 'PEER_SCHEMA' &&
    meta[0].tableName === 'P_ITEMS' && meta[0].nullable === 0 && meta[2].nullable === 1 && meta[2].precision === 10 &&
    meta[2].scale === 2, 'schemas, SET SCHEMA and the column metadata of a schema\'s table', JSON.stringify({ cur, meta }));
  await run('drop schema peer_schema cascade');

  await run('create table p_t (id integer primary key, v nvarchar(10))');
  await run("upsert p_t values (1, 'a') with primary key");
  await run("upsert p_t values (1, 'b') with primary key");
  await run("merge into p_t using (select 2 id, 'm' v from dummy) s on p_t.id = s.id " +
    'when matched then update set p_t.v = s.v when not matched then insert values (s.id, s.v)');
  await run('alter table p_t add (n bigint)');
  await run('rename table p_t to p_u');
  const rows = await run('select id, v, n from p_u order by id');
  ok(rows.map((r) => `${r.ID}${r.V}${r.N}`).join() === '1bnull,2mnull', 'UPSERT, MERGE INTO, ALTER TABLE ADD, RENAME TABLE',
    JSON.stringify(rows));
  await run('create sequence p_seq');
  const seq = await run('select p_seq.nextval as a from dummy');
  const seq2 = await run('select p_seq.nextval as a, p_seq.currval as b from dummy');
  ok(seq[0].A === 1 && seq2[0].A === 2 && seq2[0].B === 2, 'a sequence counts from 1', JSON.stringify({ seq, seq2 }));
  const cols = await run("select column_name, data_type_name, is_nullable from sys.table_columns where table_name = 'P_U' " +
    'order by position');
  ok(cols.map((r) => `${r.COLUMN_NAME}:${r.DATA_TYPE_NAME}:${r.IS_NULLABLE}`).join() ===
    'ID:INTEGER:FALSE,V:NVARCHAR:TRUE,N:BIGINT:TRUE', 'SYS.TABLE_COLUMNS', JSON.stringify(cols));
  const f = await run("select map(2, 1, 'one', 2, 'two') a, substr_after('k=v', '=') b, bintohex(hextobin('0aff')) c, " +
    "to_varchar(add_months(to_date('2024-03-31'), -1)) d, to_varchar(to_date('15.02.2024', 'DD.MM.YYYY')) e from dummy");
  ok(f[0].A === 'two' && f[0].B === 'v' && f[0].C === '0AFF' && f[0].D === '2024-02-29' && f[0].E === '2024-02-15',
    'MAP, SUBSTR_AFTER, HEXTOBIN / BINTOHEX, ADD_MONTHS, TO_DATE with a format', JSON.stringify(f));
  // a second connection sees committed rows only
  c.setAutoCommit(false);
  await run("insert into p_u values (3, 'tx', null)");
  const unseen = await exec(other, 'select count(*) as n from p_u');
  await new Promise((res) => c.rollback(() => res()));
  c.setAutoCommit(true);
  ok(unseen.rows && unseen.rows[0].N === 2, 'another connection does not see uncommitted rows', JSON.stringify(unseen));
  const errors = [["insert into p_u values (1, 'dup', null)", 301], ['select * from p_none', 259],
    ['select missing from p_u', 260], ['create table p_u (a int)', 288], ['set schema peer_schema', 362],
    ["insert into p_u values (5, 'r', null) returning id", 257]];
  for (const [sql, code] of errors) {
    const r = await exec(c, sql);
    ok(r.code === code, `error ${code}: ${sql}`, JSON.stringify(r));
  }
}

// Booleans bound and read back, the schema SET SCHEMA chose, ROW tables, names SQLite
// reserves, TOP / LIMIT parameters and FOR UPDATE with this client
async function driverSuite2(c) {
  const run = runner(c);
  await run('create table p_b (id integer, b boolean)');
  await run('insert into p_b values (?, ?)', [1, true]);
  await run('insert into p_b values (?, ?)', [2, false]);
  const onlyTrue = await run('select id from p_b where b = ?', [true]);
  const rows = await run('select b, true as t, false as f from p_b order by id');
  const types = await new Promise((res) => c.prepare('select b, true as t from p_b', (e, st) => {
    if (e) return res({ e: e.message });
    const m = st.getColumnInfo().map((x) => x.nativeType);
    st.drop(() => {});
    return res(m);
  }));
  ok(onlyTrue.length === 1 && onlyTrue[0].ID === 1 && rows[0].B === true && rows[1].B === false && rows[0].T === true &&
    rows[0].F === false && JSON.stringify(types) === '[28,28]',
  'BOOLEAN columns, TRUE / FALSE and boolean parameters', JSON.stringify({ onlyTrue, rows, types }));

  await run('create table p_sc (v nvarchar(10))');
  await run("insert into p_sc values ('main')");
  await run('create schema p_other');
  await run('create table p_other.p_sc (v nvarchar(10))');
  await run('set schema p_other');
  await run("insert into p_sc values ('other')");
  const scoped = await run('select v from p_sc');
  await run(`set schema ${USER}`);
  const main = await run('select v from p_sc');
  await run('drop schema p_other cascade');
  await run('create row table p_row (nothing integer, action integer)');
  await run('insert into p_row values (?, ?)', [1, 2]);
  const kw = await run('select nothing, action from p_row');
  const listed = await run("select table_type from sys.tables where table_name = 'P_ROW'");
  ok(scoped.length === 1 && scoped[0].V === 'other' && main.length === 1 && main[0].V === 'main' &&
    kw[0].NOTHING === 1 && kw[0].ACTION === 2 && listed[0].TABLE_TYPE === 'ROW',
  'SET SCHEMA scopes unqualified names; a ROW table with columns NOTHING and ACTION', JSON.stringify({ scoped, kw, listed }));

  const top = await run('select top ? id as x from p_b where id >= ? order by id', [1, 2]);
  const page = await run('select id from p_b order by id limit ? offset ?', [1, 1]);
  const locked = await run('select id from p_b where id = 1 for update');
  ok(top.length === 1 && top[0].X === 2 && page.length === 1 && page[0].ID === 2 && locked.length === 1,
    'TOP ?, LIMIT ? OFFSET ? and FOR UPDATE', JSON.stringify({ top, page, locked }));
}

// A table-typed OUT parameter and a scalar function with this client
async function userObjects(c) {
  const run = runner(c);
  await run('create type p_tt as table (id integer, v nvarchar(10))');
  await run('create procedure p_tp (in n integer, out total integer, out result p_tt) as begin ' +
    "result = select 1 as id, 'a' as v from dummy union all select :n, 'b' from dummy; total = :n + 1; end");
  await run('create function p_twice (a integer) returns r integer as begin r = :a * 2; end');
  const called = await new Promise((res) => c.prepare('call p_tp(?, ?, ?)', (e, st) => {
    if (e) return res({ e: e.message });
    return st.execQuery([4], (e2, rs) => {
      if (e2) return res({ e: e2.message });
      const rows = [];
      while (rs.next()) rows.push(rs.getValues());
      const params = st.getParameterValues ? st.getParameterValues() : null;
      rs.close();
      st.drop(() => {});
      return res({ rows, params });
    });
  }));
  const f = await run('select p_twice(?) as a from dummy', [21]);
  ok(JSON.stringify(called.rows) === '[{"ID":1,"V":"a"},{"ID":4,"V":"b"}]' && f[0].A === 42,
    'an OUT parameter of a table type is a result set of the CALL; a scalar function in SELECT',
    JSON.stringify({ called, f }));
  await run('drop procedure p_tp');
  await run('drop type p_tt');
  await run('drop function p_twice');
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hanaclient-'));
  const server = await startServer(path.join(dir, 'peer.sqlite'));
  try {
    const c = await connect(server.port);
    const admin = await connect(server.port);
    await decimals(c);
    await errorCodes(c);
    await paging(c);
    await largeLobs(c);
    await statementTimeout(c);
    await cancel(c, admin);
    await driverSuite(c, admin);
    await driverSuite2(c);
    await userObjects(c);
    c.disconnect();
    admin.disconnect();
  } catch (e) {
    ok(false, 'no unexpected failure', e && e.stack ? e.stack : String(e));
  } finally {
    server.proc.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`1..${count}`);
  console.log(failures ? `# ${failures} of ${count} checks failed` : `# all ${count} checks passed`);
  process.exit(failures ? 1 : 0);
}

main();
