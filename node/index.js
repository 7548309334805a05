'use strict';
// The xlsx-sparkline tool as Promises: each call runs the executable this package carries for
// its platform, with an argument array and no shell, and turns its status and its one line
// into a result or an XlsxSparklineError.

const { spawn } = require('node:child_process');
const fs = require('node:fs/promises');
const fsSync = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fileURLToPath } = require('node:url');

const { binaryPath, unsupportedPlatform, startFailure } = require('./binary.js');

// The file names a workbook and a template given as bytes get in their private folder. The
// extension of a workbook decides the content type it is saved with.
const DEFAULT_WORKBOOK_NAME = 'workbook.xlsx';
const DEFAULT_TEMPLATE_NAME = 'template.xlsx';

// A failure of the tool, or of running it. `text` (and `message`) is the tool's one line
// when the tool reported the failure; otherwise it says what went wrong in running it.
class XlsxSparklineError extends Error {
  constructor(text, details = {}) {
    super(text);
    this.name = 'XlsxSparklineError';
    this.text = text;
    this.status = details.status ?? null;
    this.signal = details.signal ?? null;
    this.workbook = details.workbook ?? null;
    this.stdout = details.stdout ?? '';
    this.stderr = details.stderr ?? '';
  }
}

function isBytes(value) {
  return value instanceof Uint8Array;
}

// A path as the tool takes it: a string, or a file: URL.
function pathOf(value, what) {
  if (typeof value === 'string') return value;
  if (value instanceof URL) return fileURLToPath(value);
  throw new TypeError(`${what} must be a path (string or file: URL) or a Buffer`);
}

// A list of targets or ranges as the command line's one argument. An array's items are joined
// with commas, so an item holding a comma would become two: that is refused.
function listArgument(value, what) {
  if (typeof value === 'string') return value;
  if (!Array.isArray(value)) throw new TypeError(`${what} must be a string or an array of strings`);
  if (value.length === 0) throw new RangeError(`${what} is an empty array`);
  for (const item of value) {
    if (typeof item !== 'string') throw new TypeError(`${what} must be a string or an array of strings`);
    if (item.includes(',')) {
      throw new RangeError(`${what} item ${JSON.stringify(item)} holds a comma, which would cut it in two`);
    }
  }
  return value.join(',');
}

function fileName(options, key, fallback) {
  const name = options?.[key] ?? fallback;
  if (typeof name !== 'string' || name === '' || name !== path.basename(name) || name === '.' || name === '..') {
    throw new TypeError(`${key} must be a bare file name such as ${fallback}`);
  }
  return name;
}

// Everything the tool printed, for a failure that is not its one line.
function printed(stdout, stderr) {
  return [stdout, stderr].map((s) => s.trimEnd()).filter((s) => s !== '').join('\n');
}

// The error for how the tool ended, or null for success. Status 1 with one line on standard
// output is the tool's failure (its text through FAILURE_TEXT); any other output with status
// 1 or 2 is passed on whole; another status or a signal is named, with whatever was printed.
function endError(code, signal, stdout, stderr, failureText, details) {
  if (code === 0 && signal === null) return null;
  let text;
  if (code === 1 && stderr === '' && /^[^\n]*\n$/.test(stdout)) {
    text = failureText(stdout.slice(0, -1));
  } else if (code === 1 || code === 2) {
    text = printed(stdout, stderr) || `xlsx-sparkline ended with status ${code} and printed nothing`;
  } else {
    const how = signal ? `was ended by signal ${signal}` : `ended with status ${code}, which it never uses`;
    const output = printed(stdout, stderr);
    text = `xlsx-sparkline ${how}${output ? `: ${output}` : ''}`;
  }
  return new XlsxSparklineError(text, details);
}

// Runs the tool with ARGS (in CWD when given) and resolves to its standard output when it
// ends with status 0; rejects with an XlsxSparklineError otherwise. Anything the tool writes
// on standard error along with a success (it never should) is passed on to ours.
function runTool(args, { cwd, workbook, failureText = (line) => line }) {
  return new Promise((resolve, reject) => {
    const binary = binaryPath();
    if (binary === null) {
      reject(new XlsxSparklineError(unsupportedPlatform(), { workbook }));
      return;
    }
    const child = spawn(binary, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'], shell: false });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', (error) => {
      if (child.pid !== undefined) return;  // started: 'close' reports how it ended
      reject(new XlsxSparklineError(startFailure(binary, error), { workbook }));
    });
    child.on('close', (code, signal) => {
      if (child.pid === undefined) return;
      const stdout = Buffer.concat(out).toString('utf8');
      const stderr = Buffer.concat(err).toString('utf8');
      const error = endError(code, signal, stdout, stderr, failureText, { status: code, signal, workbook, stdout, stderr });
      if (error) {
        reject(error);
        return;
      }
      if (stderr !== '') process.stderr.write(stderr);
      resolve(stdout);
    });
  });
}

// Bytes up to this size are written and read synchronously: that takes microseconds, less
// than handing each step to the thread pool; larger ones don't hold up the event loop.
const SMALL_BYTES = 1 << 20;

// Runs WORK with a private folder that is removed afterwards, whatever happens. The folder
// holds the files placed there (names in PLACED), removed one by one, cheaper than a walk;
// anything else left there (a run's new file after a signal) is removed too. Making and
// removing the folder are synchronous, taking microseconds.
async function withFolder(work) {
  const folder = fsSync.mkdtempSync(path.join(os.tmpdir(), 'xlsx-sparkline-'));
  const placed = [];
  try {
    return await work(folder, placed);
  } finally {
    for (const name of placed) fsSync.rmSync(path.join(folder, name), { force: true });
    try {
      fsSync.rmdirSync(folder);
    } catch {
      fsSync.rmSync(folder, { recursive: true, force: true });
    }
  }
}

// Writes BYTES as NAME into FOLDER and returns the name, which the tool is given relative to
// the folder: its texts then name the file as NAME.
async function place(folder, placed, name, bytes) {
  placed.push(name);
  const file = path.join(folder, name);
  if (bytes.length <= SMALL_BYTES) fsSync.writeFileSync(file, bytes, { mode: 0o600 });
  else await fs.writeFile(file, bytes, { mode: 0o600 });
  return name;
}

// The bytes of NAME in FOLDER, as the tool left them.
async function takeBack(folder, name) {
  const file = path.join(folder, name);
  const size = fsSync.statSync(file).size;
  return size <= SMALL_BYTES ? fsSync.readFileSync(file) : fs.readFile(file);
}

async function add(workbook, sheet, targets, ranges, options = {}) {
  if (typeof sheet !== 'string') throw new TypeError('sheet must be a string');
  const args = [null, sheet, listArgument(targets, 'targets'), listArgument(ranges, 'ranges')];
  if (!isBytes(workbook)) {
    const file = pathOf(workbook, 'workbook');
    args[0] = file;
    await runTool(args, { workbook: file });
    return undefined;
  }
  const name = fileName(options, 'name', DEFAULT_WORKBOOK_NAME);
  return withFolder(async (folder, placed) => {
    args[0] = await place(folder, placed, name, workbook);
    await runTool(args, { cwd: folder, workbook: name });
    return takeBack(folder, name);
  });
}

// The --list --json document; a failure there is a line of JSON whose "failure" is the text.
function parseFailure(line) {
  try {
    const failure = JSON.parse(line).failure;
    if (typeof failure === 'string') return failure;
  } catch {
    // Not the JSON the tool writes: the line as it is.
  }
  return line;
}

async function listGroups(workbook, options = {}) {
  const list = (file, cwd) => runTool(['--list', '--json', file], { cwd, workbook: file, failureText: parseFailure });
  if (!isBytes(workbook)) return JSON.parse(await list(pathOf(workbook, 'workbook')));
  const name = fileName(options, 'name', DEFAULT_WORKBOOK_NAME);
  return withFolder(async (folder, placed) => JSON.parse(await list(await place(folder, placed, name, workbook), folder)));
}

// The identity of a file's content: a save replaces the file (a new inode) or writes it in
// place (a new change time).
async function stamp(file) {
  const s = await fs.stat(file, { bigint: true }).catch(() => null);
  return s && `${s.dev}:${s.ino}:${s.ctimeNs}:${s.mtimeNs}:${s.size}`;
}

// Copies the template's groups that the workbook lacks. A path workbook resolves to whether
// it was written; a Buffer to the resulting bytes.
async function copyGroups(template, workbook, options = {}) {
  const templateName = () => fileName(options, 'templateName', DEFAULT_TEMPLATE_NAME);
  if (!isBytes(workbook)) {
    const file = pathOf(workbook, 'workbook');
    const copy = async (templateArg, cwd) => {
      const before = await stamp(file);
      await runTool(['--copy', templateArg, file], { cwd, workbook: file });
      return before !== (await stamp(file));
    };
    if (!isBytes(template)) return copy(pathOf(template, 'template'));
    return withFolder(async (folder, placed) => copy(path.join(folder, await place(folder, placed, templateName(), template))));
  }
  const name = fileName(options, 'name', DEFAULT_WORKBOOK_NAME);
  return withFolder(async (folder, placed) => {
    let templateArg;
    if (isBytes(template)) {
      if (templateName() === name) throw new TypeError('name and templateName must differ');
      templateArg = await place(folder, placed, templateName(), template);
    } else {
      templateArg = path.resolve(pathOf(template, 'template'));
    }
    await runTool(['--copy', templateArg, await place(folder, placed, name, workbook)], { cwd: folder, workbook: name });
    return takeBack(folder, name);
  });
}

module.exports = { add, listGroups, copyGroups, XlsxSparklineError };
