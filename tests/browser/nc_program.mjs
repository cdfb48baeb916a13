// A long milling program for the simulator's large-program checks (the same pockets as
// bench/nc/readers/nc_tools.cpp writes): pockets of feed moves and arcs, each entered by a rapid down to Z1,
// written until the text holds at least `size` characters.
export function pocketProgram(size) {
  const f = (v) => v.toFixed(3);
  const parts = ['%\nO1000 (POCKETS)\nG21 G90 G54 G17\nT1 M06\nS4000 M03\nG00 Z20\n'];
  let length = parts[0].length;
  for (let k = 0; length < size; k += 1) {
    const x = (k % 200) * 0.5, y = Math.floor(k / 200) % 200 * 0.5;
    const s = `G00 X${f(x)} Y${f(y)}\nG00 Z1\nG01 Z-2 F300\n`
      + `G01 X${f(x + 5)} Y${f(y)} F1200\nG02 X${f(x + 10)} Y${f(y)} I2.5 J0\n`
      + `G01 Y${f(y + 4)}\nG03 X${f(x)} Y${f(y + 4)} R5\nG00 Z5\n`;
    parts.push(s);
    length += s.length;
  }
  parts.push('M30\n%');
  return parts.join('');
}
