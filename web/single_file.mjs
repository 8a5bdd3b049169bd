// node single_file.mjs WEB-FOLDER OUTPUT: the page as one HTML file that works opened from
// a file:// address, offline: the style and the page's script inlined, and the worker's
// script (the module's bytes in base64, the module's loader and quillo_worker.js) carried
// in a <script type="text/plain"> from which the page starts its worker through a Blob
// URL (a file:// page may not start one from a file, nor fetch the module).
import fs from 'node:fs';
import path from 'node:path';

const [folder, output] = process.argv.slice(2);
if (!folder || !output) {
  console.error('usage: node single_file.mjs WEB-FOLDER OUTPUT');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(folder, name), 'utf8');

// Text placed inside a <script> or <style> element: it must not end the element early.
function inside(element, text, name) {
  if (new RegExp(`</${element}|<!--`, 'i').test(text)) {
    throw new Error(`${name} holds "</${element}" or "<!--" and cannot be inlined`);
  }
  return text;
}

// Swaps exactly one occurrence of `from` in `html`.
function swap(html, from, to) {
  const at = html.indexOf(from);
  if (at < 0 || html.indexOf(from, at + 1) >= 0) throw new Error(`index.html does not hold "${from}" once`);
  return html.slice(0, at) + to + html.slice(at + from.length);
}

const wasm = fs.readFileSync(path.join(folder, 'quillo.wasm')).toString('base64');
// The worker keeps its own strict mode inside a function of its own.
const worker = `self.quilloWasmBase64 = '${wasm}';\n${read('quillo.js')}\n(() => {\n${read('quillo_worker.js')}\n})();\n`;
let html = read('index.html');
html = swap(html, '<link rel="stylesheet" href="page.css">', `<style>\n${inside('style', read('page.css'), 'page.css')}</style>`);
html = swap(html, '<script src="page.js"></script>',
            `<script type="text/plain" id="quillo-worker">\n${inside('script', worker, 'the worker')}</script>\n` +
            `<script>\n${inside('script', read('page.js'), 'page.js')}</script>`);
// Written whole, then renamed: a failed run leaves no half-written page.
fs.writeFileSync(`${output}.part`, html);
fs.renameSync(`${output}.part`, output);
