// Reads several elements of the current page in one Execute Script round
// trip. The program builds this file into itself and sends it as the body of
// the script function.
//
// arguments[0]: the queries, each {using, value, take[, heading]}: a W3C
//   locator strategy ("xpath", "css selector" or "link text") and its
//   selector, and what to take of the first element found (of every element
//   found for "texts"):
//     "text"       its text
//     "element"    the element itself
//     "texts"      the text of every element found, in document order
//     "clickable"  the element, when it is displayed and enabled
//     "rows"       for a table: each row after the first as {heading, cells},
//                  the text of the row's first element matching the CSS
//                  selector `heading` (null when none) and of its td cells
// arguments[1]: when true, the answer is null until the first query finds
//   its element, and only then are the others read.
//
// The answer holds one value per query, null where no element was found.
//
// A text is what WebDriver's Get Element Text gives for the element: what
// its shown text nodes hold, white space collapsed as their CSS white-space
// says and cased as their text-transform says, a line break for each <br>
// and around blocks, a blank after each table cell, every line trimmed,
// non-breaking spaces kept through the trimming and then made blanks.
// Neither shadow trees nor image maps are looked into, and an element that
// an ancestor's overflow clips away still counts as shown.

'use strict';

const INLINE_DISPLAYS = new Set([
  'inline', 'inline-block', 'inline-table', 'none', 'table-cell', 'table-column',
  'table-column-group',
]);

function tagOf(element) {
  return element.tagName.toUpperCase();
}

// No `display: none` on the element or any ancestor.
function displayed(element) {
  for (let e = element; e; e = e.parentElement) {
    if (getComputedStyle(e).display === 'none') return false;
  }
  return true;
}

function opacity(element) {
  let product = 1;
  for (let e = element; e; e = e.parentElement) {
    const own = getComputedStyle(e).opacity;
    if (own) product *= Number(own);
  }
  return product;
}

// A box with area, or one without that lets a child's text or box show.
function hasArea(element) {
  if (tagOf(element) === 'HTML') return true;
  const box = element.getBoundingClientRect();
  if (box.width > 0 && box.height > 0) return true;
  if (getComputedStyle(element).overflow === 'hidden') return false;
  for (const child of element.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) return true;
    if (child.nodeType === Node.ELEMENT_NODE && hasArea(child)) return true;
  }
  return false;
}

function shown(element, ignoreOpacity) {
  const tag = tagOf(element);
  if (tag === 'BODY') return true;
  const parent = element.parentElement;
  if (parent && tagOf(parent) === 'DETAILS' && !parent.open && tag !== 'SUMMARY') return false;
  if (tag === 'OPTION' || tag === 'OPTGROUP') {
    const select = parent && parent.closest('select');
    return !!select && shown(select, true);
  }
  if (tag === 'INPUT' && element.type.toLowerCase() === 'hidden') return false;
  if (tag === 'NOSCRIPT') return false;
  const visibility = getComputedStyle(element).visibility;
  if (visibility === 'hidden' || visibility === 'collapse') return false;
  if (!displayed(element)) return false;
  if (!ignoreOpacity && opacity(element) === 0) return false;
  return hasArea(element);
}

function lastLine(lines) {
  return lines.length ? lines[lines.length - 1] : '';
}

function isBlank(text) {
  return /^[\s\xa0]*$/.test(text);
}

function appendText(text, lines, whiteSpace, transform) {
  let piece = text.replace(/[\u200b\u200e\u200f]/g, '').replace(/\r\n|\r/g, '\n');
  if (whiteSpace === 'normal' || whiteSpace === 'nowrap') piece = piece.replace(/\n/g, ' ');
  if (whiteSpace === 'pre' || whiteSpace === 'pre-wrap') {
    piece = piece.replace(/[ \f\t\v\u2028\u2029]/g, '\xa0');
  } else {
    piece = piece.replace(/[ \f\t\v\u2028\u2029]+/g, ' ');
  }
  if (transform === 'capitalize') {
    piece = piece.replace(/(^|\s)(\S)/g, (match, space, first) => space + first.toUpperCase());
  } else if (transform === 'uppercase') {
    piece = piece.toUpperCase();
  } else if (transform === 'lowercase') {
    piece = piece.toLowerCase();
  }
  const line = lines.pop() || '';
  if (line.endsWith(' ') && piece.startsWith(' ')) piece = piece.slice(1);
  lines.push(line + piece);
}

function appendElement(element, lines) {
  const tag = tagOf(element);
  if (tag === 'BR') {
    lines.push('');
    return;
  }
  const style = getComputedStyle(element);
  const display = style.display;
  const block = tag !== 'TD' && !INLINE_DISPLAYS.has(display);
  if (block && !isBlank(lastLine(lines))) lines.push('');
  // Text nodes of a hidden element do not count, but a child may show.
  const visible = shown(element, false);
  const whiteSpace = visible ? style.whiteSpace : null;
  const transform = visible ? style.textTransform : null;
  for (const child of element.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      if (visible) appendText(child.nodeValue, lines, whiteSpace, transform);
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      appendElement(child, lines);
    }
  }
  const line = lastLine(lines);
  if ((tag === 'TD' || display === 'table-cell') && line && !line.endsWith(' ')) {
    lines[lines.length - 1] = line + ' ';
  }
  if (block && !isBlank(line)) lines.push('');
}

function trimKeepingNbsp(text) {
  return text.replace(/^[^\S\xa0]+|[^\S\xa0]+$/g, '');
}

function textOf(element) {
  const lines = [];
  appendElement(element, lines);
  return trimKeepingNbsp(lines.map(trimKeepingNbsp).join('\n')).replace(/\xa0/g, ' ');
}

function findAll(query) {
  if (query.using === 'xpath') {
    const found = document.evaluate(
        query.value, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const elements = [];
    for (let i = 0; i < found.snapshotLength; ++i) elements.push(found.snapshotItem(i));
    return elements;
  }
  if (query.using === 'css selector') return Array.from(document.querySelectorAll(query.value));
  if (query.using === 'link text') {
    return Array.from(document.querySelectorAll('a'))
        .filter((link) => textOf(link).replace(/^\s+|\s+$/g, '') === query.value);
  }
  throw new Error('unknown locator strategy ' + query.using);
}

function findFirst(query) {
  if (query.using === 'xpath') {
    return document.evaluate(
        query.value, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
  }
  if (query.using === 'css selector') return document.querySelector(query.value);
  return findAll(query)[0] || null;
}

function rowsOf(table, heading) {
  return Array.from(table.querySelectorAll('tr')).slice(1).map((row) => {
    const head = row.querySelector(heading);
    return {
      heading: head ? textOf(head) : null,
      cells: Array.from(row.querySelectorAll('td'), textOf),
    };
  });
}

function answer(query) {
  if (query.take === 'texts') return findAll(query).map(textOf);
  const element = findFirst(query);
  if (!element) return null;
  switch (query.take) {
    case 'text':
      return textOf(element);
    case 'element':
      return element;
    case 'clickable':
      return shown(element, false) && !element.matches(':disabled') ? element : null;
    case 'rows':
      return rowsOf(element, query.heading);
  }
  throw new Error('unknown kind of answer ' + query.take);
}

const queries = arguments[0];
const first = answer(queries[0]);
if (arguments[1] === true && first === null) return null;
return [first].concat(queries.slice(1).map(answer));
