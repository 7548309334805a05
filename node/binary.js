'use strict';
// Which of the package's executables runs here, and what a failure to start it says.

const path = require('node:path');

// The binaries this package carries, by Node's platform and architecture.
const PLATFORMS = new Set(['linux-x64', 'linux-arm64']);

// What a failure to start the tool says, by the system's error code.
const START_FAILURES = { ENOENT: 'no such file', EACCES: 'permission denied' };

// The text for a platform without a binary, or null where there is one.
function unsupportedPlatform() {
  const platform = `${process.platform}-${process.arch}`;
  if (PLATFORMS.has(platform)) return null;
  return `xlsx-sparkline runs on ${[...PLATFORMS].join(' and ')}, not on ${platform}`;
}

// The executable: XLSX_SPARKLINE_BINARY when set (a tool installed elsewhere), else the
// package's own for this platform, or null where it has none.
function binaryPath() {
  const chosen = process.env.XLSX_SPARKLINE_BINARY;
  if (chosen) return chosen;
  if (unsupportedPlatform()) return null;
  return path.join(__dirname, 'bin', `${process.platform}-${process.arch}`, 'xlsx-sparkline');
}

function startFailure(binary, error) {
  return `cannot run ${binary}: ${START_FAILURES[error.code] ?? error.message}`;
}

module.exports = { binaryPath, unsupportedPlatform, startFailure };
