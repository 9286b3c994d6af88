// Release notes arrive as the publisher wrote them (Markdown); the notice shows them as plain
// lines.

const RULE = /^-{3,}$/;
const HEADING = /^#{1,6}\s*/;
const QUOTE = /^>\s*/;
const LIST_MARK = /^[-*]\s+/;
const BOLD = /\*\*(.+?)\*\*/g;
const CODE = /`(.+?)`/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;

function plainLine(raw: string): string {
  const line = raw.trim();
  if (line === '' || RULE.test(line)) return '';
  return line
    .replace(HEADING, '')
    .replace(QUOTE, '')
    .replace(LIST_MARK, '• ')
    .replace(BOLD, '$1')
    .replace(CODE, '$1')
    .replace(LINK, '$1')
    .trim();
}

/** The notes made plain; an absent body counts as empty. */
export function plainNotes(body: string | null | undefined): string {
  if (!body) return '';
  return body
    .split(/\r?\n/)
    .map(plainLine)
    .filter((line) => line !== '')
    .join('\n');
}
