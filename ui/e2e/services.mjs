// Remote services of the browser tests: the scripted HTTPS server of the C++ HTTP client tests on
// 127.0.0.1 with a CA made for the run. Request n is answered by entry n of the script (the last
// entry answers every later one); `{ echo: 'deepl' }` answers a DeepL request with "D:" + each
// text. The test host reaches it through VELKORA_TEST_DEEPL_BASE and trusts its CA through
// VELKORA_TEST_EXTRA_CA (see `hostEnv`).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const scripted = resolve(here, '..', '..', 'tests', 'support', 'scripted_http.py');

export async function scriptedServer(state, script = [{ echo: 'deepl' }]) {
  mkdirSync(state, { recursive: true });
  const setScript = (entries) => writeFileSync(join(state, 'script.json'), JSON.stringify(entries));
  setScript(script);
  const child = spawn('/usr/bin/python3', [scripted, state, 'tls'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((ok, fail) => {
    child.once('exit', (code) => fail(new Error(`scripted server ended with ${code}`)));
    createInterface({ input: child.stdout }).on('line', (line) => line.startsWith('PORT ') && ok(Number(line.slice(5))));
  });
  const base = `https://127.0.0.1:${port}`;
  // Request n as the server took it: its head lines and its body parsed as JSON when it is JSON.
  const request = (n) => {
    const raw = readFileSync(join(state, `req-${n}.bin`)).toString('utf8');
    const cut = raw.indexOf('\r\n\r\n');
    const body = raw.slice(cut + 4);
    let json = null;
    try {
      json = JSON.parse(body);
    } catch {
      // not JSON
    }
    return { head: raw.slice(0, cut).split('\r\n'), body, json };
  };
  const count = () => (existsSync(join(state, 'count')) ? Number(readFileSync(join(state, 'count'), 'utf8')) : 0);
  return {
    base,
    caFile: join(state, 'ca.pem'),
    hostEnv: { VELKORA_TEST_DEEPL_BASE: base, VELKORA_TEST_EXTRA_CA: join(state, 'ca.pem') },
    setScript,
    count,
    request,
    requests: () => Array.from({ length: count() }, (_, n) => request(n)),
    stop: () => child.kill(),
  };
}
