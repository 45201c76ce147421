#!/usr/bin/env node
// Conformance of hanasim with an independent client, the npm package "hdb".
//
//   node conformance.js --hanasim <path to the hanasim executable>
//
// Starts hanasim itself (one server per SCRAM method, the PBKDF2 one also with a
// self-signed TLS certificate made here with openssl) and checks: login with
// both SCRAM methods and over TLS, a wrong password, a table with every
// supported type filled through parameters and read back, 100,000 rows fetched
// in pages, a LOB of 1 MB, a procedure with output parameters and a result set,
// a syntax error with its position, transactions, a dropped connection, 3 MB LOB
// parameters (WRITELOB), DECIMAL(38,x) extremes (data format version 8), HANA's
// error codes for bad values, the DBA's SQL, and ALTER SYSTEM CANCEL SESSION.
'use strict';

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const hdb = require('hdb');

const args = process.argv.slice(2);
const hanasimPath = args[args.indexOf('--hanasim') + 1];
if (args.indexOf('--hanasim') < 0 || !hanasimPath) {
  console.error('usage: node conformance.js --hanasim <path>');
  process.exit(2);
}

const USER = 'TESTER';
const PASSWORD = 'Conformance-' + Math.random().toString(36).slice(2);
const servers = [];
let failures = 0;
let count = 0;

function ok(cond, name, detail) {
  count += 1;
  if (cond) {
    console.log(`ok ${count} - ${name}`);
  } else {
    failures += 1;
    console.log(`not ok ${count} - ${name}${detail !== undefined ? ': ' + detail : ''}`);
  }
}

function startServer(extra) {
  return new Promise((resolve, reject) => {
    const p = spawn(hanasimPath, ['--port', '0', '--user', USER, '--password', PASSWORD, '--pbkdf2-rounds', '2000',
      ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
    servers.push(p);
    let out = '';
    const timer = setTimeout(() => reject(new Error('hanasim did not start: ' + out)), 30000);
    p.stdout.on('data', (d) => {
      out += d.toString();
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    p.on('exit', (code) => reject(new Error('hanasim exited with ' + code + ': ' + out)));
  });
}

function connect(opts) {
  return new Promise((resolve, reject) => {
    const c = hdb.createClient(Object.assign({ host: '127.0.0.1', user: USER, password: PASSWORD }, opts));
    c.on('error', () => {});
    c.connect((err) => (err ? reject(err) : resolve(c)));
  });
}

const exec = (c, sql, opts) => new Promise((res, rej) => c.exec(sql, opts || {}, (e, r) => (e ? rej(e) : res(r))));
const prepare = (c, sql) => new Promise((res, rej) => c.prepare(sql, (e, s) => (e ? rej(e) : res(s))));
const stExec = (st, params) => new Promise((res, rej) => st.exec(params, (e, ...r) => (e ? rej(e) : res(r))));
const end = (c) => new Promise((res) => { c.end(); setTimeout(res, 10); });

async function check(name, fn) {
  try {
    await fn();
  } catch (e) {
    ok(false, name, e && (e.stack || e.message || e));
  }
}

// ---------------------------------------------------------------- cases

async function logins(pbkdf2Port, sha256Port, ca) {
  await check('SCRAMPBKDF2SHA256 login', async () => {
    const c = await connect({ port: pbkdf2Port });
    const rows = await exec(c, 'select * from dummy');
    ok(rows.length === 1 && rows[0].DUMMY === 'X', 'SCRAMPBKDF2SHA256 login', JSON.stringify(rows));
    await end(c);
  });
  await check('SCRAMSHA256 login', async () => {
    const c = await connect({ port: sha256Port });
    const rows = await exec(c, 'select 1 as a, 2 as b from dummy');
    ok(rows.length === 1 && rows[0].A === 1 && rows[0].B === 2, 'SCRAMSHA256 login, upper-case labels',
      JSON.stringify(rows));
    await end(c);
  });
  await check('TLS login', async () => {
    const c = await connect({ port: pbkdf2Port, ca: [ca], servername: 'localhost' });
    const rows = await exec(c, "select session_user u, current_schema s from dummy");
    ok(rows[0].U === USER && rows[0].S === USER, 'TLS login with the test CA', JSON.stringify(rows));
    await end(c);
  });
  await check('wrong password', async () => {
    let err = null;
    try {
      const c = await connect({ port: pbkdf2Port, password: 'not-the-password' });
      await end(c);
    } catch (e) {
      err = e;
    }
    ok(err && err.code === 10 && /authentication failed/.test(err.message), 'wrong password gives error 10',
      err && JSON.stringify({ code: err.code, message: err.message }));
  });
}

const TYPES_DDL = `create column table conf_types (
  id integer primary key, ti tinyint, si smallint, i integer, bi bigint, de decimal(18,4), re real, db double,
  vc varchar(40), nv nvarchar(40), vb varbinary(16), d date, t time, ts timestamp, sd seconddate,
  bl blob, nc nclob)`;

function typeRows() {
  return [
    [1, 7, -300, 123456, 9007199254740991, '-12345.6789', 1.5, 2.718281828459045, 'plain ascii', 'Grüße ☃ 😀',
      Buffer.from('00ff10ab', 'hex'), '2024-02-15', '13:45:30', '2024-02-15 13:45:30.25', '2024-02-15 13:45:31',
      Buffer.from('binary lob \u0000\u0001', 'latin1'), 'nclob text ✓ 😀'],
    [2, 255, 32767, -2147483648, -9007199254740991, '0.0001', -0.25, -1e300, '', 'x', Buffer.alloc(0),
      '1999-12-31', '00:00:00', '2000-01-01 00:00:00', '1970-01-01 00:00:00', Buffer.alloc(0), ''],
    [3, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null],
  ];
}

// NCLOB buffers come in CESU-8: supplementary characters as two 3-byte surrogates.
function cesu8ToString(buf) {
  let out = '';
  for (let i = 0; i < buf.length;) {
    const b = buf[i];
    if (b < 0x80) { out += String.fromCharCode(b); i += 1; }
    else if ((b & 0xE0) === 0xC0) { out += String.fromCharCode(((b & 0x1F) << 6) | (buf[i + 1] & 0x3F)); i += 2; }
    else if ((b & 0xF0) === 0xE0) {
      out += String.fromCharCode(((b & 0x0F) << 12) | ((buf[i + 1] & 0x3F) << 6) | (buf[i + 2] & 0x3F));
      i += 3;
    } else { out += buf.slice(i, i + 4).toString('utf8'); i += 4; }
  }
  return out;
}

// "2024-02-15T13:45:30.250" and "2024-02-15 13:45:30.25" alike
function normTimestamp(v) {
  return v.replace(' ', 'T').replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '');
}

function norm(v) {
  if (v === null || v === undefined) return null;
  if (Buffer.isBuffer(v)) return 'hex:' + v.toString('hex');
  return String(v);
}

async function allTypes(port) {
  await check('all types', async () => {
    const c = await connect({ port });
    await exec(c, 'drop table conf_types').catch(() => {});
    await exec(c, TYPES_DDL);
    const st = await prepare(c, 'insert into conf_types values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
    const [affected] = await stExec(st, typeRows());
    ok(Array.isArray(affected) && affected.length === 3 && affected.every((n) => n === 1), 'batch insert of 3 rows',
      JSON.stringify(affected));
    const rows = await exec(c, 'select * from conf_types order by id');
    ok(rows.length === 3, 'three rows back', rows.length);
    const cols = ['ID', 'TI', 'SI', 'I', 'BI', 'DE', 'RE', 'DB', 'VC', 'NV', 'VB', 'D', 'T', 'TS', 'SD', 'BL', 'NC'];
    const expected = typeRows();
    // What the client shows for dates and times, and the decimal scale of DECIMAL(18,4).
    const shown = (col, v) => {
      if (v === null) return null;
      if (col === 'TS' || col === 'SD') return normTimestamp(v);
      if (col === 'DE') return Number(v).toFixed(4);
      return norm(v);
    };
    for (let r = 0; r < expected.length; r += 1) {
      const bad = [];
      cols.forEach((col, i) => {
        let got = norm(rows[r] && rows[r][col]);
        let want = shown(col, expected[r][i]);
        if ((col === 'TS' || col === 'SD') && got) got = normTimestamp(got);
        if (col === 'DE' && got !== null) got = Number(got).toFixed(4);
        if (col === 'NC' && got && got.startsWith('hex:')) got = cesu8ToString(Buffer.from(got.slice(4), 'hex'));
        if ((col === 'RE' || col === 'DB') && got !== null) got = String(Number(got));
        if ((col === 'RE' || col === 'DB') && want !== null) want = String(Number(want));
        if (got !== want) bad.push(`${col}: got ${got}, want ${want}`);
      });
      ok(bad.length === 0, `row ${r + 1} of every type reads back as written`, bad.join('; '));
    }
    const meta = await new Promise((res, rej) => c.execute('select de, nv, ts from conf_types where id = 1',
      (e, rs) => (e ? rej(e) : (rs.close(), res(rs.metadata)))));
    ok(meta[0].dataType === 5 && meta[0].fraction === 4 && meta[1].dataType === 11 && meta[2].dataType === 16,
      'result metadata: DECIMAL(18,4), NVARCHAR, TIMESTAMP',
      JSON.stringify(meta.map((m) => [m.dataType, m.fraction, m.length])));
    await exec(c, 'drop table conf_types');
    await end(c);
  });
}

async function paging(port) {
  await check('100,000 rows', async () => {
    const c = await connect({ port });
    await exec(c, 'drop table conf_big').catch(() => {});
    await exec(c, 'create column table conf_big (id integer, name nvarchar(32), val bigint)');
    await exec(c, `insert into conf_big with recursive s(i) as (select 1 union all select i + 1 from s where i < 100000)
                   select i, 'row ' || i, i * 3 from s`);
    const rs = await new Promise((res, rej) => c.execute('select id, name, val from conf_big order by id',
      (e, r) => (e ? rej(e) : res(r))));
    rs.setFetchSize(4000);
    const rows = await new Promise((res, rej) => rs.fetch((e, r) => (e ? rej(e) : res(r))));
    let inOrder = rows.length === 100000;
    for (let i = 0; inOrder && i < rows.length; i += 1) {
      const r = rows[i];
      inOrder = r.ID === i + 1 && r.VAL === 3 * (i + 1) && r.NAME === 'row ' + (i + 1);
    }
    ok(inOrder, '100,000 rows fetched in pages, complete and in order', rows.length);
    await exec(c, 'drop table conf_big');
    await end(c);
  });
}

async function lobs(port) {
  await check('1 MB LOB', async () => {
    const c = await connect({ port });
    await exec(c, 'drop table conf_lob').catch(() => {});
    await exec(c, 'create column table conf_lob (id integer, doc nclob, data blob)');
    // 1 MiB of text and 1 MiB of bytes, made by the server
    await exec(c, 'insert into conf_lob values (1, hex(randomblob(524288)), randomblob(1048576))');
    const ref = await exec(c, 'select substr(doc, 1, 64) head, substr(doc, 1048513, 64) tail, hex(substr(data, 1, 32)) bhead from conf_lob');
    const rows = await exec(c, 'select doc, data from conf_lob where id = 1');
    const doc = cesu8ToString(rows[0].DOC);
    const data = rows[0].DATA;
    ok(doc.length === 1048576 && doc.slice(0, 64) === ref[0].HEAD && doc.slice(-64) === ref[0].TAIL,
      'NCLOB of 1 MB read completely', `${doc.length} chars`);
    ok(data.length === 1048576 && data.slice(0, 32).toString('hex').toUpperCase() === ref[0].BHEAD,
      'BLOB of 1 MB read completely', `${data.length} bytes`);
    // a LOB parameter that fits into one message
    const text = 'ü'.repeat(20000);
    const st = await prepare(c, 'insert into conf_lob values (?, ?, ?)');
    await stExec(st, [2, text, Buffer.alloc(30000, 7)]);
    const back = await exec(c, 'select doc, data from conf_lob where id = 2');
    ok(cesu8ToString(back[0].DOC) === text && back[0].DATA.equals(Buffer.alloc(30000, 7)),
      'LOB parameters written and read back');
    // 3 MB parameters: the rest of each goes in WRITELOB requests
    const big = Buffer.alloc(3 << 20);
    for (let i = 0; i < big.length; i += 1) big[i] = (i * 13 + (i >> 9)) & 0xff;
    const bigText = 'aä€𝄞'.repeat(3 << 18).slice(0, 3 << 20);
    await stExec(st, [3, bigText, big]);
    const big3 = await exec(c, 'select doc, data from conf_lob where id = 3');
    ok(big3[0].DATA.equals(big), '3 MB BLOB parameter written and read back', big3[0].DATA.length);
    ok(cesu8ToString(big3[0].DOC) === bigText, '3 MB NCLOB parameter written and read back',
      cesu8ToString(big3[0].DOC).length);
    await exec(c, 'drop table conf_lob');
    await end(c);
  });
}

async function procedure(port) {
  await check('procedure', async () => {
    const c = await connect({ port });
    const st = await prepare(c, 'call hanasim_proc_with_output(?, ?, ?)');
    const [params, rows] = await stExec(st, { N: 4 });
    ok(params && params.MESSAGE === 'Hello from hanasim: 4 rows' && params.TOTAL === 10,
      'procedure output parameters', JSON.stringify(params));
    ok(Array.isArray(rows) && rows.length === 4 && rows[3].ID === 4 && rows[3].NAME === 'row 4' &&
      Number(rows[3].AMOUNT) === 5 && rows[3].NOTE.toString() === 'note for row 4',
      'procedure result set', JSON.stringify(rows && rows[3]));
    await end(c);
  });
}

async function transactions(port) {
  await check('transactions', async () => {
    const c = await connect({ port });
    const other = await connect({ port });
    await exec(c, 'drop table conf_tx').catch(() => {});
    await exec(c, 'create column table conf_tx (id integer)');
    c.setAutoCommit(false);
    await exec(c, 'insert into conf_tx values (1)');
    await new Promise((res, rej) => c.rollback((e) => (e ? rej(e) : res())));
    await exec(c, 'insert into conf_tx values (2)');
    const seen = await exec(other, 'select count(*) n from conf_tx');
    await new Promise((res, rej) => c.commit((e) => (e ? rej(e) : res())));
    await exec(c, 'insert into conf_tx values (3)');
    await exec(c, 'commit');
    c.setAutoCommit(true);
    const rows = await exec(other, 'select id from conf_tx order by id');
    ok(seen[0].N === 0 && rows.map((r) => r.ID).join() === '2,3',
      'ROLLBACK undoes, COMMIT (message and SQL) keeps, others see only committed rows',
      JSON.stringify({ seen, rows }));
    await exec(c, 'drop table conf_tx');
    await end(other);
    await end(c);
  });
}

async function batchInsert(port) {
  await check('batch insert', async () => {
    const c = await connect({ port });
    const other = await connect({ port });
    await exec(c, 'drop table conf_batch').catch(() => {});
    await exec(c, 'create column table conf_batch (id bigint primary key, txt nvarchar(40), ts timestamp)');
    c.setAutoCommit(false);
    const st = await prepare(c, 'insert into conf_batch values (?, ?, ?)');
    const rows = [];
    for (let i = 0; i < 20000; i += 1) rows.push([i, `row ${i}; "quoted"\nsecond line`, '2024-02-15 13:45:30.250']);
    const [affected] = await stExec(st, rows);
    const seen = await exec(other, 'select count(*) n from conf_batch');
    await new Promise((res, rej) => c.commit((e) => (e ? rej(e) : res())));
    const after = await exec(other, 'select count(*) n, max(id) m from conf_batch');
    const last = await exec(other, 'select txt from conf_batch where id = 19999');
    ok(Array.isArray(affected) && affected.length === 20000 && seen[0].N === 0 && after[0].N === 20000 &&
      last[0].TXT === 'row 19999; "quoted"\nsecond line',
      '20,000 rows in one batch call: none visible before COMMIT, all after, texts intact',
      JSON.stringify({ n: affected && affected.length, seen, after }));
    let failed = null;
    try {
      await stExec(st, [[30000, 'a', null], [5, 'duplicate key', null], [30001, 'b', null]]);
    } catch (e) {
      failed = e;
    }
    await new Promise((res, rej) => c.rollback((e) => (e ? rej(e) : res())));
    const kept = await exec(other, 'select count(*) n from conf_batch');
    ok(failed !== null && kept[0].N === 20000, 'a batch with a duplicate key fails and ROLLBACK drops its rows',
      JSON.stringify({ failed: failed && failed.message, kept }));
    c.setAutoCommit(true);
    await exec(c, 'drop table conf_batch');
    await end(other);
    await end(c);
  });
}

async function errors(port) {
  await check('syntax error', async () => {
    const c = await connect({ port });
    let err = null;
    try {
      await exec(c, 'select *\nfrm dummy');
    } catch (e) {
      err = e;
    }
    ok(err && err.code === 257 && /: line 2 col 1 \(at pos 10\)$/.test(err.message) && err.position === 10,
      'syntax error with its position', err && JSON.stringify({ code: err.code, position: err.position, message: err.message }));
    err = null;
    try {
      await exec(c, 'select * from no_such_table');
    } catch (e) {
      err = e;
    }
    ok(err && err.code === 259 && /no_such_table/i.test(err.message) && /\(at pos 15\)/.test(err.message),
      'unknown table error', err && err.message);
    const rows = await exec(c, 'select 1 as one from dummy');
    ok(rows[0].ONE === 1, 'the session goes on after errors');
    await end(c);
  });
  await check('dropped connection', async () => {
    const c = await connect({ port });
    let err = null;
    try {
      await exec(c, 'call hanasim_drop_connection()');
    } catch (e) {
      err = e;
    }
    ok(err !== null, 'a dropped connection surfaces as an error', err && err.message);
    await end(c);
  });
}

// HANA's values and errors: DECIMAL(38,x) extremes exactly, 274/339/303/304, and the DBA's SQL
async function hanaBehaviour(port) {
  await check('exact decimals and HANA errors', async () => {
    const c = await connect({ port, dataFormatSupport: 8 });
    await exec(c, 'create column table conf_dec (id int, a decimal(38,0), b decimal(38,10))');
    const vals = [['99999999999999999999999999999999999999', '9999999999999999999999999999.9999999999'],
      ['-99999999999999999999999999999999999999', '-9999999999999999999999999999.9999999999']];
    const st = await prepare(c, 'insert into conf_dec values (?, ?, ?)');
    for (let i = 0; i < vals.length; i += 1) await stExec(st, [i, vals[i][0], vals[i][1]]);
    const got = (await exec(c, 'select a, b from conf_dec order by id')).map((r) => [String(r.A), String(r.B)]);
    ok(JSON.stringify(got) === JSON.stringify(vals), 'DECIMAL(38,0) and DECIMAL(38,10) extremes exactly',
      JSON.stringify(got));
    await exec(c, 'create column table conf_chk (n nvarchar(50), i integer, d date)');
    const cases = [["insert into conf_chk (n) values ('" + 'x'.repeat(60) + "')", 274],
      ["insert into conf_chk (i) values ('abc')", 339], ["insert into conf_chk (d) values ('2023-02-29')", 303],
      ['select 1/0 from dummy', 304], ['create table conf_bad (a nosuchtype)', 257]];
    for (const [sql, code] of cases) {
      const e = await exec(c, sql).then(() => null, (x) => x);
      ok(e && e.code === code, `error ${code}: ${sql.slice(0, 40)}`, e && e.message);
    }
    await exec(c, 'set \'CONF_KEY\' = \'v1\'');
    const r = await exec(c, "select lpad('7', 3, '0') p, string_agg(x, ',') a, session_context('CONF_KEY') k " +
      "from (select 'a' x from dummy union all select 'b' from dummy)");
    ok(r[0].P === '007' && r[0].A === 'a,b' && r[0].K === 'v1', 'LPAD, STRING_AGG, SESSION_CONTEXT', JSON.stringify(r));
    await exec(c, 'create column table conf_store (id int) unload priority 5 memory threshold 100');
    await exec(c, 'drop table conf_store cascade');
    ok(true, 'storage clauses and DROP ... CASCADE');
    await end(c);
  });
}

// ALTER SYSTEM CANCEL SESSION from a second connection ends the running statement with 139
async function cancel(port) {
  await check('cancel', async () => {
    const c = await connect({ port });
    const admin = await connect({ port });
    const id = (await exec(c, 'select current_connection as id from dummy'))[0].ID;
    const running = exec(c, 'call hanasim_sleep(60)').then(() => null, (e) => e);
    const t0 = Date.now();
    let result;
    for (;;) {
      const state = await Promise.race([running, new Promise((res) => setTimeout(() => res(undefined), 200))]);
      if (state !== undefined) { result = state; break; }
      await exec(admin, `alter system cancel session '${id}'`);
    }
    ok(result && result.code === 139 && Date.now() - t0 < 20000, 'cancel ends the statement with 139',
      result && result.message);
    const after = await exec(c, 'select 1 as one from dummy');
    ok(after[0].ONE === 1, 'the cancelled session goes on');
    await end(admin);
    await end(c);
  });
}

// Monitoring views, SERIES_GENERATE_*, CREATE USER and the type of a LIKE parameter
async function dbaViews(port) {
  await check('monitoring views and DBA SQL', async () => {
    const c = await connect({ port });
    const mem = await exec(c, 'select host, port, service_name, total_memory_used_size from m_service_memory ' +
      'order by total_memory_used_size desc');
    ok(mem.length === 8 && mem[0].SERVICE_NAME === 'indexserver', 'm_service_memory has the eight demo services',
      JSON.stringify(mem[0]));
    const active = await exec(c, 'select statement_status from m_active_statements where connection_id = ' +
      'current_connection');
    ok(active.length === 1 && active[0].STATEMENT_STATUS === 'ACTIVE', 'the own statement is active');
    const series = await exec(c, 'select generated_period_start as s, generated_period_end as e, element_number as n ' +
      'from series_generate_integer(2, 1, 5)');
    ok(series.length === 2 && series[1].S === 3 && series[1].E === 5 && series[1].N === 2,
      'series_generate_integer(2, 1, 5) gives (1,3) and (3,5)', JSON.stringify(series));
    await exec(c, 'create table conf_like (b varchar(30))');
    const st = await prepare(c, 'select b from conf_like where b like ?');
    const meta = st.parameterMetadata[0];
    ok(meta && meta.dataType === 9 && meta.length === 30, 'a LIKE parameter has the column type VARCHAR(30)',
      JSON.stringify(meta));
    st.drop(() => {});
    await exec(c, 'create user CONF_USER password "Conf-User-9"');
    const u = await connect({ port, user: 'CONF_USER', password: 'Conf-User-9' });
    const who = await exec(u, 'select current_user as u from dummy');
    ok(who[0].U === 'CONF_USER', 'a created user logs in with its password');
    await end(u);
    await exec(c, 'drop user CONF_USER');
    const err = await connect({ port, user: 'CONF_USER', password: 'Conf-User-9' }).then(() => null, (e) => e);
    ok(err && err.code === 10, 'a dropped user cannot log in', err && err.message);
    await end(c);
  });
}

// Identity columns and a created SQLScript procedure
async function identityAndProcedures(port) {
  await check('identity columns and created procedures', async () => {
    const c = await connect({ port });
    await exec(c, 'create table conf_ident (id integer generated by default as identity (start with 10 increment by 5), ' +
      'name nvarchar(10))');
    await exec(c, "insert into conf_ident (name) values ('a')");
    await exec(c, "insert into conf_ident (name) values ('b')");
    const ids = await exec(c, 'select id from conf_ident order by name');
    ok(ids.length === 2 && ids[0].ID === 10 && ids[1].ID === 15, 'identity by default counts from 10 by 5',
      JSON.stringify(ids));
    await exec(c, 'create table conf_always (id integer generated always as identity, name nvarchar(10))');
    await exec(c, "insert into conf_always (name) values ('a')");
    const err = await exec(c, "insert into conf_always (id, name) values (5, 'b')").then(() => null, (e) => e);
    ok(err && err.code === 7 && /feature not supported/.test(err.message),
      'generated always refuses an explicit value with 7', err && err.message);

    await exec(c, "create or replace procedure conf_proc (in min_id integer, out label nvarchar(20), out total bigint) " +
      "language sqlscript reads sql data as begin\n" +
      "  select id, name from conf_ident where id >= :min_id order by id;\n" +
      "  label = 'from ' || :min_id;\n" +
      "  select count(*) into total from conf_ident where id >= :min_id;\n" +
      "  select 'done' as status from dummy;\n" +
      "end");
    const st = await prepare(c, 'call conf_proc(?, ?, ?)');
    const [params, rows, status] = await stExec(st, { MIN_ID: 11 });
    ok(params && params.LABEL === 'from 11' && params.TOTAL === 1, 'created procedure output parameters',
      JSON.stringify(params));
    ok(Array.isArray(rows) && rows.length === 1 && rows[0].ID === 15 && rows[0].NAME === 'b',
      'created procedure first result set', JSON.stringify(rows));
    ok(Array.isArray(status) && status.length === 1 && status[0].STATUS === 'done',
      'created procedure second result set', JSON.stringify(status));
    st.drop(() => {});
    const bad = await exec(c, 'create procedure conf_bad (out a integer) as begin declare v integer; a = 1; end')
      .then(() => null, (e) => e);
    ok(bad && bad.code === 7, 'SQLScript beyond the subset is not supported (7)', bad && bad.message);
    await exec(c, 'drop procedure conf_proc');
    const gone = await exec(c, 'call conf_proc(1, ?, ?)').then(() => null, (e) => e);
    ok(gone && gone.code === 328, 'a dropped procedure is unknown (328)', gone && gone.message);
    await end(c);
  });
}

// What a driver's own test suite does: schemas, DDL and DML of HANA, sequences,
// catalogue views, built-in functions, metadata, and HANA's error codes
const statements = (c, list) => list.reduce((p, sql) => p.then(() => exec(c, sql)), Promise.resolve());
const failure = (c, sql) => exec(c, sql).then(() => null, (e) => e);

async function driverSuite(port) {
  await check('schemas', async () => {
    const c = await connect({ port });
    await statements(c, ['create schema conf_schema', 'set schema conf_schema',
      'create column table s_items (id integer primary key, name nvarchar(20) not null)',
      "insert into s_items values (1, 'one')"]);
    const cur = await exec(c, 'select current_schema, current_user, session_user from dummy');
    const own = await exec(c, 'select name from conf_schema.s_items');
    await exec(c, `set schema ${USER}`);
    const qualified = await exec(c, 'select name from conf_schema.s_items');
    const listed = await exec(c, "select table_name from sys.tables where schema_name = 'CONF_SCHEMA'");
    const meta = await new Promise((res, rej) => c.execute('select id, name from conf_schema.s_items',
      (e, rs) => (e ? rej(e) : (rs.close(), res(rs.metadata)))));
    ok(cur[0].CURRENT_SCHEMA === 'CONF_SCHEMA' && cur[0].CURRENT_USER === USER && cur[0].SESSION_USER === USER &&
      own[0].NAME === 'one' && qualified[0].NAME === 'one' && listed.length === 1 && listed[0].TABLE_NAME === 'S_ITEMS',
    'CREATE SCHEMA, SET SCHEMA, CURRENT_SCHEMA and schema-qualified names', JSON.stringify({ cur, own, listed }));
    ok(meta[0].schemaName === 'CONF_SCHEMA' && meta[0].tableName === 'S_ITEMS' && meta[0].mode === 1 &&
      meta[1].mode === 1, 'result metadata names the schema and table; key and NOT NULL columns are mandatory',
    JSON.stringify(meta));
    const cases = [['drop schema conf_schema', 417], ['set schema no_such_schema', 362],
      ['create schema conf_schema', 386]];
    for (const [sql, code] of cases) {
      const e = await failure(c, sql);
      ok(e && e.code === code, `error ${code}: ${sql}`, e && e.message);
    }
    await exec(c, 'drop schema conf_schema cascade');
    const gone = await failure(c, 'select * from conf_schema.s_items');
    ok(gone && gone.code === 362, 'DROP SCHEMA ... CASCADE drops its tables', gone && gone.message);
    await end(c);
  });

  await check('DDL', async () => {
    const c = await connect({ port });
    await statements(c, ['create row table d_t (id integer primary key, v nvarchar(10))',
      'alter table d_t add (w integer, x nvarchar(5))', 'alter table d_t drop (x)', 'alter table d_t alter (w bigint)',
      'rename table d_t to d_u', 'rename column d_u.w to ww', "insert into d_u values (1, 'a', 9)",
      'create view d_v as select id, ww from d_u', 'create index d_i on d_u (v)',
      'create local temporary table #d_tmp (a integer)', 'insert into #d_tmp values (5)',
      'create global temporary table d_gt (a integer)']);
    const cols = await exec(c, "select column_name, data_type_name, position from sys.table_columns " +
      "where table_name = 'D_U' order by position");
    ok(cols.map((r) => `${r.COLUMN_NAME}:${r.DATA_TYPE_NAME}`).join() === 'ID:INTEGER,V:NVARCHAR,WW:BIGINT',
      'ALTER TABLE ADD / DROP / ALTER and RENAME COLUMN as SYS.TABLE_COLUMNS shows them', JSON.stringify(cols));
    const view = await exec(c, 'select * from d_v');
    const tmp = await exec(c, 'select a from #d_tmp');
    const idx = await exec(c, "select index_name from sys.indexes where table_name = 'D_U' and index_name = 'D_I'");
    ok(view[0].WW === 9 && tmp[0].A === 5 && idx.length === 1, 'views, indexes and temporary tables',
      JSON.stringify({ view, tmp, idx }));
    // HANA's errors for the usual mistakes
    await exec(c, 'create table d_nn (id integer, v nvarchar(5) not null)');
    const cases = [["insert into d_u values (1, 'dup', 1)", 301], ['insert into d_nn (id, v) values (2, null)', 287],
      ['create table d_u (a integer)', 288], ['select * from d_nothing', 259], ['select missing from d_u', 260],
      ["insert into d_u (id, missing) values (3, 'x')", 260], ['selec 1 from dummy', 257],
      ["insert into d_u values (4, 'r', 1) returning id", 257]];
    for (const [sql, code] of cases) {
      const e = await failure(c, sql);
      ok(e && e.code === code, `error ${code}: ${sql}`, e && e.message);
    }
    await statements(c, ['drop view d_v', 'drop index d_i', 'drop table d_u', 'drop table #d_tmp', 'drop table d_gt']);
    const dropped = await failure(c, 'select * from d_u');
    ok(dropped && dropped.code === 259, 'a dropped table is unknown (259)', dropped && dropped.message);
    await end(c);
  });

  await check('sequences', async () => {
    const c = await connect({ port });
    await exec(c, 'create sequence conf_seq start with 5 increment by 2');
    const a = await exec(c, 'select conf_seq.nextval as n from dummy');
    const b = await exec(c, 'select conf_seq.nextval as n, conf_seq.currval as c from dummy');
    await exec(c, 'create table conf_seq_t (id bigint)');
    await exec(c, 'insert into conf_seq_t values (conf_seq.nextval)');
    const t = await exec(c, 'select id from conf_seq_t');
    const listed = await exec(c, "select start_number, increment_by from sys.sequences where sequence_name = 'CONF_SEQ'");
    ok(a[0].N === 5 && b[0].N === 7 && b[0].C === 7 && t[0].ID === 9 && listed.length === 1 &&
      listed[0].INCREMENT_BY === 2, 'CREATE SEQUENCE, NEXTVAL, CURRVAL, SYS.SEQUENCES', JSON.stringify({ a, b, t, listed }));
    const other = await connect({ port });
    const e = await failure(other, 'select conf_seq.currval from dummy');
    ok(e !== null, 'CURRVAL before NEXTVAL in a session fails', e && e.message);
    await end(other);
    await exec(c, 'drop sequence conf_seq');
    const gone = await failure(c, 'select conf_seq.nextval from dummy');
    ok(gone && gone.code === 313, 'a dropped sequence is unknown (313)', gone && gone.message);
    await end(c);
  });

  await check('DML', async () => {
    const c = await connect({ port });
    await exec(c, 'create column table m_t (id integer primary key, v nvarchar(10), n integer)');
    const counts = [];
    for (const sql of ["insert into m_t values (1, 'a', 1)", "insert into m_t values (2, 'b', 2)",
      "upsert m_t (id, v) values (1, 'up') with primary key", "upsert m_t values (3, 'new', 3) where id = 3",
      "replace m_t (id, v, n) values (4, 'rep', 4) with primary key",
      'merge into m_t using (select 2 id, \'mm\' v from dummy) s on m_t.id = s.id ' +
        'when matched then update set m_t.v = s.v when not matched then insert values (s.id, s.v, 0)',
      'insert into m_t select id + 10, v, n from m_t', 'update m_t set n = 0 where id > 10',
      'delete from m_t where id > 12']) counts.push(await exec(c, sql));
    const rows = await exec(c, 'select id, v, n from m_t order by id');
    ok(counts.join() === '1,1,1,1,1,1,4,4,2' && rows.map((r) => `${r.ID}${r.V}${r.N}`).join() ===
      '1up1,2mm2,3new3,4rep4,11up0,12mm0', 'UPSERT, REPLACE, MERGE INTO, INSERT ... SELECT, UPDATE / DELETE counts',
    JSON.stringify({ counts, rows }));
    await exec(c, 'truncate table m_t');
    const left = await exec(c, 'select count(*) as n from m_t');
    ok(left[0].N === 0, 'TRUNCATE TABLE empties the table', JSON.stringify(left));
    await end(c);
  });

  await check('isolation and transactions', async () => {
    const c = await connect({ port });
    const other = await connect({ port });
    await statements(c, ['set transaction isolation level read committed',
      'set transaction isolation level repeatable read', 'set transaction isolation level serializable',
      'create table iso_t (id integer)']);
    const bad = await failure(c, 'set transaction isolation level dirty');
    c.setAutoCommit(false);
    await exec(c, 'insert into iso_t values (1)');
    const unseen = await exec(other, 'select count(*) as n from iso_t');
    const seenOwn = await exec(c, 'select count(*) as n from iso_t');
    await exec(c, 'rollback');
    c.setAutoCommit(true);
    ok(bad && bad.code === 257 && unseen[0].N === 0 && seenOwn[0].N === 1,
      'SET TRANSACTION ISOLATION LEVEL; uncommitted rows are the session\'s own', JSON.stringify({ bad, unseen }));
    await end(other);
    await end(c);
  });

  await check('catalogue views', async () => {
    const c = await connect({ port });
    await exec(c, 'create table cat_t (id integer primary key, d decimal(10,2), u nvarchar(8) unique)');
    await exec(c, "create procedure cat_p (in a integer, out b nvarchar(10)) as begin b = 'x' || :a; end");
    const checks = [
      ["select schema_name from sys.schemas where schema_name = 'SYS'", (r) => r.length === 1],
      [`select user_name from sys.users where user_name = '${USER}'`, (r) => r.length === 1],
      ["select length, scale, is_nullable from sys.table_columns where table_name = 'CAT_T' and column_name = 'D'",
        (r) => r[0].LENGTH === 10 && r[0].SCALE === 2 && r[0].IS_NULLABLE === 'TRUE'],
      ["select column_name from sys.constraints where table_name = 'CAT_T' and is_primary_key = 'TRUE'",
        (r) => r.length === 1 && r[0].COLUMN_NAME === 'ID'],
      ["select procedure_name, input_parameter_count, output_parameter_count from sys.procedures " +
        "where procedure_name = 'CAT_P'", (r) => r.length === 1 && r[0].INPUT_PARAMETER_COUNT === 1 &&
        r[0].OUTPUT_PARAMETER_COUNT === 1],
      ["select parameter_name, parameter_type, data_type_name from sys.procedure_parameters " +
        "where procedure_name = 'CAT_P' order by position", (r) => r.map((x) => `${x.PARAMETER_NAME}:` +
        `${x.PARAMETER_TYPE}:${x.DATA_TYPE_NAME}`).join() === 'A:IN:INTEGER,B:OUT:NVARCHAR'],
      ["select table_name, has_primary_key from sys.tables where table_name = 'CAT_T'",
        (r) => r.length === 1 && r[0].HAS_PRIMARY_KEY === 'TRUE'],
      ['select * from sys.dummy', (r) => r[0].DUMMY === 'X'],
    ];
    for (const [sql, want] of checks) {
      const r = await exec(c, sql).catch((e) => e);
      ok(Array.isArray(r) && want(r), sql.slice(0, 70), JSON.stringify(r));
    }
    await end(c);
  });

  await check('built-in functions', async () => {
    const c = await connect({ port });
    const cases = [
      ["to_varchar(to_date('2024-02-15'), 'YYYY/MM/DD')", '2024/02/15'],
      ["to_varchar(to_date('15.02.2024', 'DD.MM.YYYY'))", '2024-02-15'],
      ["to_varchar(to_timestamp('2024-02-15 13:45', 'YYYY-MM-DD HH24:MI'), 'HH24:MI:SS')", '13:45:00'],
      ["to_varchar(add_months(to_date('2024-01-31'), 1))", '2024-02-29'],
      ["to_varchar(add_years(to_date('2024-02-29'), 1))", '2025-02-28'],
      ["days_between(to_date('2024-01-01'), to_date('2024-03-01'))", 60],
      ["map(2, 1, 'one', 2, 'two', 'other')", 'two'], ["map(9, 1, 'one', 'other')", 'other'],
      ["substr_after('key=value', '=')", 'value'], ["substr_before('key=value', '=')", 'key'],
      ["substr_after('abc', 'x')", ''], ["locate('hello world', 'o')", 5],
      ["ucase('abc') || lcase('DEF')", 'ABCdef'], ["left('abcdef', 2) || right('abcdef', 2)", 'abef'],
      ["bintohex(hextobin('00ff10'))", '00FF10'], ["length(newuid())", 16],
      ['greatest(1, 7, 3) * 10 + least(4, 2, 9)', 72], ["year(to_date('2024-02-15'))", 2024],
      ["extract(month from to_date('2024-02-15'))", 2], ["dayname(to_date('2024-02-15'))", 'THURSDAY'],
      ["weekday(to_date('2024-02-15'))", 3], ["concat('a', 'b')", 'ab'], ['mod(17, 5)', 2], ['bitand(6, 3)', 2],
      ["ifnull(null, 'x') || coalesce(null, 'y') || ifnull(nullif(1, 1), 'z')", 'xyz'],
      ["to_varchar(mod(7, 3)) || '/' || mod(-7, 3) || '/' || mod(5, 0)", '1/-1/5'], ['mod(7.5, 2)', 1.5],
      ["to_varchar(floor(2.5)) || '/' || to_varchar(ceil(2.1)) || '/' || floor(-2.5)", '2/3/-3'],
      ['to_varchar(round(2.5))', '3'], ['to_varchar(2.5e0)', '2.5'],
    ];
    const sql = 'select ' + cases.map(([e], i) => `${e} as c${i}`).join(', ') + ' from dummy';
    const row = (await exec(c, sql))[0];
    const bad = cases.map(([e, want], i) => [e, want, row[`C${i}`]]).filter(([, want, got]) => String(got) !== String(want))
      .map(([e, want, got]) => `${e}: ${got} (want ${want})`);
    ok(bad.length === 0, `${cases.length} built-in functions give HANA's values`, bad.join('; '));
    await exec(c, 'create table fn_types (a smalldecimal, b alphanum(10), c shorttext(10), d text, e daydate, ' +
      'f secondtime, g seconddate, h longdate, i binary(4), j boolean)');
    await exec(c, "insert into fn_types values (2.5, 'x1', 'short', 'text', '2024-02-15', '13:45:30', " +
      "'2024-02-15 13:45:30', '2024-02-15 13:45:30.1234567', x'00ff00ff', true)");
    const typed = await exec(c, 'select * from fn_types').catch((e) => e);
    ok(Array.isArray(typed) && Number(typed[0].A) === 2.5 && typed[0].C === 'short' && typed[0].E === '2024-02-15',
      'SMALLDECIMAL, ALPHANUM, SHORTTEXT, TEXT, DAYDATE, SECONDTIME, SECONDDATE, LONGDATE, BINARY, BOOLEAN read back',
      JSON.stringify(typed));
    const labels = await new Promise((res, rej) => c.execute('select current_date, current_timestamp, ' +
      'current_utctimestamp, current_schema, current_connection from dummy',
    (e, rs) => (e ? rej(e) : (rs.close(), res(rs.metadata.map((m) => m.columnDisplayName))))));
    ok(labels.join() === 'CURRENT_DATE,CURRENT_TIMESTAMP,CURRENT_UTCTIMESTAMP,CURRENT_SCHEMA,CURRENT_CONNECTION',
      'the labels of CURRENT_DATE and friends are their names', labels.join());
    await end(c);
  });
}

// Booleans, the schema SET SCHEMA chose, ROW tables, date arithmetic types, names SQLite
// reserves, FOR UPDATE, TOP / LIMIT parameters and EXPLAIN PLAN
const metadataOf = (c, sql) => new Promise((res, rej) => c.execute(sql,
  (e, rs) => (e ? rej(e) : (rs.close(), res(rs.metadata)))));

async function driverSuite2(port) {
  await check('booleans', async () => {
    const c = await connect({ port, dataFormatSupport: 8 });
    await exec(c, 'create table b_t (id integer, b boolean)');
    const ins = await prepare(c, 'insert into b_t values (?, ?)');
    await stExec(ins, [1, true]);
    await stExec(ins, [2, false]);
    const sel = await prepare(c, 'select id from b_t where b = ?');
    const [onlyTrue] = await stExec(sel, [true]);
    const rows = await exec(c, 'select b, true as t, false as f from b_t order by id');
    const meta = await metadataOf(c, 'select b, true as t, cast(1 as boolean) as c from b_t');
    ok(onlyTrue.length === 1 && onlyTrue[0].ID === 1 && rows[0].B === true && rows[1].B === false &&
      rows[0].T === true && rows[0].F === false && meta.every((m) => m.dataType === 28),
    'BOOLEAN columns, TRUE / FALSE literals and boolean parameters (type code 28)', JSON.stringify({ rows, meta }));
    const old = await connect({ port, dataFormatSupport: 4 });
    const oldMeta = await metadataOf(old, 'select b, true as t from b_t');
    ok(oldMeta.every((m) => m.dataType === 1), 'a client of data format version 4 gets TINYINT for booleans',
      JSON.stringify(oldMeta));
    await end(old);
    await end(c);
  });

  await check('names and scopes', async () => {
    const c = await connect({ port });
    await statements(c, ['create table sc_t (v nvarchar(10))', "insert into sc_t values ('main')",
      'create schema sc_other', 'create table sc_other.sc_t (v nvarchar(10))', "insert into sc_other.sc_t values ('other')",
      'set schema sc_other']);
    const scoped = await exec(c, 'select v from sc_t');
    await exec(c, "insert into sc_t values ('added')");
    const counted = await exec(c, 'select count(*) as n from sc_other.sc_t');
    await exec(c, `set schema ${USER}`);
    ok(scoped.length === 1 && scoped[0].V === 'other' && counted[0].N === 2,
      'after SET SCHEMA an unqualified name is the set schema\'s table', JSON.stringify({ scoped, counted }));
    await statements(c, ['drop schema sc_other cascade', 'create row table sc_row (a integer)',
      'create column table sc_col (a integer)']);
    const types = await exec(c, "select table_name, table_type, is_column_table from sys.tables " +
      "where table_name in ('SC_ROW', 'SC_COL') order by table_name");
    ok(types.map((r) => `${r.TABLE_NAME}:${r.TABLE_TYPE}:${r.IS_COLUMN_TABLE}`).join() ===
      'SC_COL:COLUMN:TRUE,SC_ROW:ROW:FALSE', 'SYS.TABLES lists ROW tables as ROW', JSON.stringify(types));
    const meta = await metadataOf(c, "select add_days(to_date('2024-01-31'), 1) a, add_months(to_date('2024-01-31'), 1) b, " +
      "add_days(current_date, 0) c, add_days(to_timestamp('2024-01-31 10:00:00'), 1) d from dummy");
    const dates = await exec(c, "select add_days(to_date('2024-01-31'), 1) a, add_months(to_date('2024-01-31'), 1) b " +
      'from dummy');
    ok(meta.map((m) => m.dataType).join() === '14,14,14,16' && dates[0].A === '2024-02-01' && dates[0].B === '2024-02-29',
      'ADD_DAYS / ADD_MONTHS of a DATE are DATEs, of a TIMESTAMP a TIMESTAMP', JSON.stringify({ meta, dates }));
    await statements(c, ['create table sc_kw (nothing integer, action integer, plan integer, raise integer)',
      'insert into sc_kw values (1, 2, 3, 4)']);
    const kw = await exec(c, 'select nothing, action, plan, sc_kw.raise from sc_kw where nothing = 1');
    const unknown = await failure(c, 'select nothing_else from sc_kw');
    ok(kw.length === 1 && kw[0].NOTHING === 1 && kw[0].ACTION === 2 && kw[0].PLAN === 3 && kw[0].RAISE === 4 &&
      unknown && unknown.code === 260, 'NOTHING, ACTION, PLAN, RAISE are plain column names; an unknown one is 260',
    JSON.stringify({ kw, unknown: unknown && unknown.message }));
    await end(c);
  });

  await check('FOR UPDATE, TOP and LIMIT parameters, EXPLAIN PLAN', async () => {
    const c = await connect({ port });
    await exec(c, 'create table lim_t (id integer)');
    const ins = await prepare(c, 'insert into lim_t values (?)');
    await stExec(ins, [[1], [2], [3], [4], [5]]);
    const locked = await exec(c, 'select id from lim_t where id = 2 for update');
    const top = await prepare(c, 'select top ? id from lim_t where id > ? order by id');
    const [topRows] = await stExec(top, [2, 1]);
    const page = await prepare(c, 'select id from lim_t order by id limit ? offset ?');
    const [pageRows] = await stExec(page, [2, 3]);
    ok(locked.length === 1 && topRows.map((r) => r.ID).join() === '2,3' && pageRows.map((r) => r.ID).join() === '4,5',
      'SELECT ... FOR UPDATE, TOP ? and LIMIT ? OFFSET ?', JSON.stringify({ locked, topRows, pageRows }));
    await exec(c, 'explain plan for select id from lim_t where id = 1');
    const plan = await exec(c, 'select operator_name from explain_plan_table where statement_name is null');
    ok(plan.length > 0, 'EXPLAIN PLAN FOR fills EXPLAIN_PLAN_TABLE', JSON.stringify(plan));
    await exec(c, 'delete from explain_plan_table');
    await end(c);
  });
}

// Table types and table-typed OUT parameters, scalar and table functions
async function userObjects(port) {
  await check('table types and functions', async () => {
    const c = await connect({ port });
    await statements(c, ['create type u_tt as table (id integer, v nvarchar(10))',
      'create procedure u_p (in n integer, out total integer, out result u_tt, out extra table (x integer)) as begin ' +
        "result = select 1 as id, 'a' as v from dummy union all select :n, 'b' from dummy; total = :n + 1; " +
        'extra = select 42 as x from dummy; end',
      'create function u_twice (a integer) returns r integer language sqlscript as begin r = :a * 2; end',
      'create function u_rows (n integer) returns table (id integer, name nvarchar(10)) as begin ' +
        "return select id, name from (select 1 id, 'one' name from dummy union all select 2, 'two' from dummy) " +
        'where id <= :n; end']);
    const st = await prepare(c, 'call u_p(?, ?, ?, ?)');
    const [params, result, extra] = await stExec(st, { N: 5 });
    ok(params.TOTAL === 6 && JSON.stringify(result) === '[{"ID":1,"V":"a"},{"ID":5,"V":"b"}]' &&
      JSON.stringify(extra) === '[{"X":42}]', 'OUT parameters of a table type and of TABLE (...) are result sets of the CALL',
    JSON.stringify({ params, result, extra }));
    const f = await exec(c, 'select u_twice(21) as a, u_twice(u_twice(1)) as b from dummy');
    const t = await exec(c, 'select r.name from u_rows(2) r order by r.id');
    const listed = await exec(c, "select function_name, function_usage_type from sys.functions " +
      "where function_name like 'U\\_%' escape '\\' order by function_name");
    ok(f[0].A === 42 && f[0].B === 4 && t.map((r) => r.NAME).join() === 'one,two' &&
      listed.map((r) => `${r.FUNCTION_NAME}:${r.FUNCTION_USAGE_TYPE}`).join() === 'U_ROWS:TABLE,U_TWICE:SCALAR',
    'a scalar function in SELECT, a table function in FROM, SYS.FUNCTIONS', JSON.stringify({ f, t, listed }));
    // (after the first case the objects are dropped)
    const cases = [['create type u_tt as table (a integer)', 288], ['drop function u_none', 328],
      ['select u_gone(1) from dummy', 328], ['drop type u_tt', 259]];
    for (const [sql, code] of cases) {
      const e = await failure(c, sql);
      ok(e && e.code === code, `error ${code}: ${sql}`, e && e.message);
      if (sql.startsWith('create type')) {
        await statements(c, ['create function u_gone (a integer) returns integer as begin return :a; end',
          'drop function u_gone', 'drop procedure u_p', 'drop type u_tt']);
      }
    }
    await end(c);
  });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hanasim-conf-'));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'], { stdio: 'ignore' });
  try {
    const pbkdf2Port = await startServer(['--auth-method', 'SCRAMPBKDF2SHA256', '--tls-cert', cert, '--tls-key', key,
      '--db', path.join(dir, 'a.sqlite')]);
    const sha256Port = await startServer(['--auth-method', 'SCRAMSHA256', '--db', path.join(dir, 'b.sqlite')]);
    const ca = fs.readFileSync(cert);
    await logins(pbkdf2Port, sha256Port, ca);
    await allTypes(pbkdf2Port);
    await paging(sha256Port);
    await lobs(pbkdf2Port);
    await procedure(sha256Port);
    await transactions(sha256Port);
    await batchInsert(sha256Port);
    await errors(pbkdf2Port);
    await hanaBehaviour(sha256Port);
    await cancel(sha256Port);
    await dbaViews(pbkdf2Port);
    await identityAndProcedures(sha256Port);
    await driverSuite(sha256Port);
    await driverSuite2(sha256Port);
    await userObjects(pbkdf2Port);
  } catch (e) {
    ok(false, 'setup', e && (e.stack || e.message));
  } finally {
    for (const p of servers) p.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`1..${count}`);
  console.log(failures ? `# ${failures} of ${count} checks failed` : `# all ${count} checks passed`);
  process.exit(failures ? 1 : 0);
}

main();
