// The load of the request benchmark: each request of the help desk sent
// through the web server again and again, by 1 and by 8 clients at once,
// for a fixed time after a warm-up, every answer checked to be the whole
// page. Prints one table row per request and concurrency: requests per
// second, mean, median and 95th percentile of the latency in milliseconds.
// The requests: floor (a bare C CGI program), start (the start page),
// addform (the add form), add (an add), insertfloor (a C CGI program that
// connects, inserts one case and disconnects: the floor under an add), list
// (the list page of a find of every case), confirm (the confirmation of 100
// rows ticked on that list, whose scratch file KIV_BENCH_DATAFILE names),
// and the lookups: show (one case by its number, KIV_BENCH_CASE), findnum
// (a find of that number), calendar (the month of KIV_BENCH_MONTH, a date
// such as 6/15/2030), word (a find of the cases whose problem holds the word
// KIV_BENCH_WORD). The finds, lists and lookups are the support team's: they
// go to the staff program with the web server's login KIV_BENCH_STAFF_AUTH
// (user:password), as a home with logins off asks for it.
//
// usage: node request_load.mjs <base URL> <label> [seconds per run] [request...]
// (default requests: floor start addform add); KIV_BENCH_CLIENTS lists the
// numbers of clients (default "1 8").
import http from 'node:http';

const [base, road, secondsArg, ...chosen] = process.argv.slice(2);
if (!base || !road) {
  console.error('usage: node request_load.mjs <base URL> <label> [seconds per run] [request...]');
  process.exit(2);
}
const seconds = Number(secondsArg ?? 5);
const kepa = `${base}/cgi-bin/kepa.cgi`;
const staff = `${base}/cgi-bin/staff.cgi`;
const staffAuth = process.env.KIV_BENCH_STAFF_AUTH
  ? `Basic ${Buffer.from(process.env.KIV_BENCH_STAFF_AUTH).toString('base64')}` : undefined;

// The form of the add page, as the browser posts it.
const addBody = new URLSearchParams({
  KIVACTION: 'add',
  'submitted_by.VALUE': 'Ann Example',
  'sub_e_mail.VALUE': 'ann@example.org',
  'category.VALUE': 'Hardware',
  'priority.VALUE': 'High',
  'problem.VALUE': 'The printer on floor 2 jams every morning.',
  'status.VALUE': 'Open',
  'assigned_to.VALUE': '',
  'sa_e_mail.VALUE': '',
}).toString();

// 100 rows ticked on the list page, every tenth of the first thousand.
const confirmBody = new URLSearchParams([
  ['KIVACTION', 'confirmprint'],
  ['hidedatafile.VALUE', process.env.KIV_BENCH_DATAFILE ?? ''],
  ...Array.from({ length: 100 }, (_, i) => [`selrow_${10 * i + 1}.VALUE`, 'on']),
]).toString();

// The lookups of one case, one month and one word.
const caseNum = process.env.KIV_BENCH_CASE ?? '1';
const month = process.env.KIV_BENCH_MONTH ?? '6/15/2030';
const word = process.env.KIV_BENCH_WORD ?? 'toner';
const showBody = new URLSearchParams({ KIVACTION: 'view', 'row2form_rec.VALUE': `case_num^$==${caseNum}^$` }).toString();
const findNumBody = new URLSearchParams({ KIVACTION: 'find', 'case_num.VALUE': `==${caseNum}` }).toString();
const calendarBody = new URLSearchParams({ KIVACTION: 'calendar', '_cal_view.VALUE': 'Monthly',
  '_cal_date.VALUE': month }).toString();
const wordBody = new URLSearchParams({ KIVACTION: 'find', 'problem.VALUE': word }).toString();

const all = {
  floor: { name: 'trivial CGI (floor)', url: `${base}/cgi-bin/bare.cgi`, expect: /<html><body><\/body><\/html>/ },
  start: { name: 'start page', url: `${kepa}?KIVACTION=start`, expect: /Welcome to the help desk[\s\S]*<\/html>/ },
  addform: { name: 'add form', url: `${kepa}?KIVACTION=addform`, expect: /id="addform"[\s\S]*<\/html>/ },
  add: { name: 'add', url: kepa, body: addBody, expect: /id="case_num">\d+<\/strong>[\s\S]*<\/html>/ },
  list: { name: 'list page', url: staff, body: 'KIVACTION=find', expect: /id="found"[\s\S]*<\/html>/ },
  confirm: { name: 'confirm 100 rows', url: staff, body: confirmBody,
    expect: /Cases picked: <strong>100<\/strong>[\s\S]*<\/html>/ },
  show: { name: 'show one case', url: staff, body: showBody,
    expect: new RegExp(`id="case_num">${caseNum}</span>[\\s\\S]*</html>`) },
  findnum: { name: 'find by number', url: staff, body: findNumBody, expect: /id="found"[\s\S]*<\/html>/ },
  calendar: { name: 'calendar month', url: staff, body: calendarBody, expect: /<\/html>/ },
  word: { name: 'find by a word', url: staff, body: wordBody, expect: /id="found"[\s\S]*<\/html>/ },
  insertfloor: { name: 'insert CGI (floor)', url: `${base}/cgi-bin/insert.cgi`,
    expect: /<html><body>inserted<\/body><\/html>/ },
};
const names = chosen.length ? chosen : ['floor', 'start', 'addform', 'add'];
const unknown = names.filter((n) => !all[n]);
if (unknown.length) {
  console.error(`request_load: no request ${unknown.join(', ')}`);
  process.exit(2);
}
const requests = names.map((n) => all[n]);

function send(agent, r) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const login = r.url === staff && staffAuth ? { Authorization: staffAuth } : {};
    const options = r.body
      ? { method: 'POST', agent, headers: { 'Content-Type': 'application/x-www-form-urlencoded',
          'Content-Length': Buffer.byteLength(r.body), ...login } }
      : { method: 'GET', agent, headers: login };
    const req = http.request(r.url, options, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        if (res.statusCode !== 200 || !r.expect.test(text)) {
          reject(new Error(`${r.name}: status ${res.statusCode}: ${text.slice(0, 300)}`));
        } else {
          resolve(ms);
        }
      });
    });
    req.on('error', reject);
    if (r.body) req.write(r.body);
    req.end();
  });
}

async function run(r, clients) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: clients });
  for (let i = 0; i < 10; ++i) await send(agent, r);  // warm-up
  const times = [];
  const end = Date.now() + seconds * 1000;
  const started = process.hrtime.bigint();
  await Promise.all(Array.from({ length: clients }, async () => {
    while (Date.now() < end) times.push(await send(agent, r));
  }));
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  agent.destroy();
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { rate: times.length / wall, mean, p50: at(0.5), p95: at(0.95), n: times.length };
}

const pad = (s, n) => String(s).padEnd(n);
const num = (x, d = 1) => x.toFixed(d).padStart(8);
const clientCounts = (process.env.KIV_BENCH_CLIENTS ?? '1 8').split(/\s+/).filter(Boolean).map(Number);
for (const r of requests) {
  for (const clients of clientCounts) {
    const s = await run(r, clients);
    console.log(`| ${pad(road, 18)} | ${pad(r.name, 20)} | ${String(clients).padStart(2)} | ${num(s.rate)} | `
      + `${num(s.mean, 2)} | ${num(s.p50, 2)} | ${num(s.p95, 2)} | ${String(s.n).padStart(6)} |`);
  }
}
