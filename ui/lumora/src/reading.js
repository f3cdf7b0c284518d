// Reading records that other programs or people wrote (set files, shared sets, the page's stored
// game): each field is checked before anything is built from it, and a field that is not what it
// should be stops the reading with the user's sentence naming where it is.

export const absent = (v) => v === undefined || v === null;
export const plain = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// Checkers that throw Error(damaged(where)) for a field that does not hold what it should.
export function checkers(damaged) {
  const fault = (where) => { throw new Error(damaged(where)); };
  const number = (v, where, { min = -Infinity, max = Infinity, above = -Infinity } = {}) => {
    if (typeof v !== 'number' || !Number.isFinite(v) || v < min || v > max || v <= above) fault(where);
    return v;
  };
  const text = (v, where) => (typeof v === 'string' ? v : fault(where));
  const flag = (v, where) => (typeof v === 'boolean' ? v : fault(where));
  const record = (v, where) => (plain(v) ? v : fault(where));
  return {
    fault, number, text, flag, record,
    positive: (v, where) => number(v, where, { above: 0 }),
    anyNumber: (v, where) => number(v, where),
    // A list of records (none when absent); `tooMany(count)` throws for more than `limit`.
    list(v, where, limit = Infinity, tooMany = fault) {
      if (absent(v)) return [];
      if (!Array.isArray(v)) fault(where);
      if (v.length > limit) tooMany(v.length);
      return v.map((item, i) => record(item, `${where}[${i}]`));
    },
    // The fields of `source` that are present, each read by its reader; absent ones stay out.
    fields(source, where, readers) {
      record(source, where);
      const out = {};
      for (const [name, read] of Object.entries(readers))
        if (!absent(source[name])) out[name] = read(source[name], `${where}.${name}`);
      return out;
    },
  };
}
