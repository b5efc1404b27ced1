// Runs the web build's check mode in Node, without a page: prints the check
// lines on standard output, as the page writes them, and the run's wall time
// on standard error. Usage: node --no-experimental-fetch node_check.js
// BUILD/zarve.js QUERY   (QUERY as in the page's URL, e.g. '?check=0,9799')
'use strict';
const fs = require('fs');
const path = require('path');

const [script, query] = process.argv.slice(2);
if (!script || !query) {
  console.error('usage: node_check.js BUILD/zarve.js ?check=T1,T2,...');
  process.exit(2);
}
let started = 0;
let lines = '';
let lastTurn = 0;
const Module = {
  onNotice: (line) => console.error('notice: ' + line),
  onConsole: () => {},
  onCheckLines: (text) => { lines += text; },
  // Each frame boundary may run on at once; now and then the show is
  // suspended for a turn of the event loop, as the page does.
  onWait: (now, wakeUp) => {
    if (performance.now() - lastTurn < 50) return wakeUp(now + 1);
    lastTurn = performance.now();
    setImmediate(() => wakeUp(now + 1));
  },
  onShowEnded: (status) => {
    const seconds = (performance.now() - started) / 1000;
    process.stdout.write(lines);
    console.error(`wall ${seconds.toFixed(3)} s, exit status ${status}`);
  },
  onRuntimeInitialized: () => {
    if (Module.ccall('web_configure', 'number', ['string'], [query]) !== 1) {
      console.error('node_check.js: the query asks for no check');
      process.exit(2);
    }
    started = performance.now();
    Module._web_start(44100);
  },
};
// The build's script reads its settings from a variable named Module.
const file = path.resolve(script);
new Function('Module', 'require', '__dirname', '__filename', fs.readFileSync(file, 'utf8'))(
  Module, require, path.dirname(file), file);
