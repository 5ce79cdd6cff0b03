// Fixtures of the browser tests that need installed environments and models or the runtime
// downloads: ready environments linked to Debian's Python, models as sparse files, a video made by
// FFmpeg, and the local HTTPS server of the runtime tests with a relocatable Python, a get-pip
// stand-in and a package index of small wheels.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '..', '..');
export const fakes = join(source, 'worker', 'tests', 'fakes');
const fixtures = join(source, 'tests', 'support', 'runtime_fixtures.py');

// envs/<id>/bin/python3 -> Debian's Python, with the ready marker.
export function readyEnv(root, id) {
  mkdirSync(join(root, 'envs', id, 'bin'), { recursive: true });
  symlinkSync('/usr/bin/python3', join(root, 'envs', id, 'bin', 'python3'));
  writeFileSync(join(root, 'envs', id, '.velkora-ready'), '0.13.2');
}

export const modelDir = (root, repo) => join(root, 'models', 'hub', `models--${repo.replace('/', '--')}`);

// A model's cache folder holding `mb` MiB in a sparse file, with its snapshots folder.
export function modelFiles(root, repo, mb) {
  const dir = modelDir(root, repo);
  mkdirSync(join(dir, 'snapshots', 'main'), { recursive: true });
  mkdirSync(join(dir, 'blobs'), { recursive: true });
  const file = join(dir, 'blobs', 'weights');
  closeSync(openSync(file, 'w'));
  truncateSync(file, Math.round(mb * 1024 * 1024));
  return dir;
}

export function makeVideo(path, seconds = 3) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-f', 'lavfi', '-i', `color=c=black:s=32x32:r=10:d=${seconds}`,
    '-shortest', '-c:v', 'mpeg4', '-c:a', 'aac', path,
  ]);
}

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The HTTPS server of the runtime tests on `dir`, filled with what an environment set-up fetches.
// Answers the server, the runtime-sources file for the test host and the pip settings.
export async function runtimeServer(dir) {
  const root = join(dir, 'srv');
  const state = join(dir, 'srv-state');
  mkdirSync(join(root, 'files'), { recursive: true });
  mkdirSync(state, { recursive: true });
  const py = (...args) => execFileSync('/usr/bin/python3', [fixtures, ...args]);
  py('python-archive', join(root, 'files', 'python.tar.gz'));
  for (const [folder, name, version] of [
    ['simple/setuptools', 'setuptools', '99.0'],
    ['simple/wheel', 'wheel', '99.0'],
    ['simple/vkdemo', 'vkdemo', '1.0'],
  ])
    py('wheel', join(root, folder), name, version);
  writeFileSync(
    join(root, 'files', 'get-pip.py'),
    'import glob, sys\n' +
      "whl = sorted(glob.glob('/usr/share/python-wheels/pip-*.whl'))[-1]\n" +
      'sys.path.insert(0, whl)\n' +
      'from pip._internal.cli.main import main\n' +
      "sys.exit(main(['install', '--no-index', *sys.argv[1:], whl]))\n",
  );
  const child = spawn('/usr/bin/python3', [fixtures, 'serve', root, state], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((ok, fail) => {
    child.once('exit', (code) => fail(new Error(`HTTPS server ended with ${code}`)));
    createInterface({ input: child.stdout }).on('line', (line) => line.startsWith('PORT ') && ok(Number(line.slice(5))));
  });
  const url = (path) => `https://127.0.0.1:${port}/${path}`;
  const sources = join(dir, 'runtime-sources.json');
  // The Python archive is held part-way until the test releases it.
  const pointPython = (path) =>
    writeFileSync(
      sources,
      JSON.stringify({
        python_url: url(path),
        python_sha256: sha256(join(root, 'files', 'python.tar.gz')),
        get_pip_url: url('files/get-pip.py'),
        get_pip_sha256: sha256(join(root, 'files', 'get-pip.py')),
        torch_index_url: url('simple/'),
        extra_ca_file: join(state, 'ca.pem'),
      }),
    );
  pointPython('files/python.tar.gz');
  return {
    sources,
    url,
    pointPython,
    held: (name) => existsSync(join(state, `held-${name}`)),
    release: (name) => writeFileSync(join(state, `release-${name}`), ''),
    pipEnv: {
      PIP_INDEX_URL: url('simple/'),
      PIP_CERT: join(state, 'ca.pem'),
      PIP_CONFIG_FILE: '/dev/null',
      PIP_CACHE_DIR: join(dir, 'pip-cache'),
      PIP_RETRIES: '0',
      PIP_FIND_LINKS: '',
      PIP_EXTRA_INDEX_URL: '',
      PIP_NO_INDEX: '',
    },
    stop: () => child.kill(),
  };
}
