// PSS (KiB) of a process and all its descendants, read from /proc.
'use strict';

const fs = require('node:fs');

function pssKiB(rootPid) {
  let total = 0;
  const stack = [String(rootPid)];
  while (stack.length) {
    const pid = stack.pop();
    try {
      total += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      stack.push(...fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
    } catch (e) { /* gone */ }
  }
  return total;
}

module.exports = { pssKiB };
