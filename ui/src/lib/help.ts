// Help texts become DOM nodes, never HTML: **bold**, [label](http(s) address without blanks) as an
// external link, line breaks. Everything else, markup included, stays text.

const TOKEN = /\*\*([\s\S]+?)\*\*|\[([^\]\n]*)\]\((https?:\/\/[^\s)]+)\)/g;

export type HelpPiece =
  | { kind: 'text'; text: string }
  | { kind: 'break' }
  | { kind: 'bold'; pieces: HelpPiece[] }
  | { kind: 'link'; label: string; href: string };

function textPieces(text: string, into: HelpPiece[]): void {
  text.split('\n').forEach((line, index) => {
    if (index > 0) into.push({ kind: 'break' });
    if (line !== '') into.push({ kind: 'text', text: line });
  });
}

export function parseHelp(text: string): HelpPiece[] {
  const pieces: HelpPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(TOKEN)) {
    textPieces(text.slice(last, match.index), pieces);
    if (match[1] !== undefined) {
      pieces.push({ kind: 'bold', pieces: parseHelp(match[1]) });
    } else {
      pieces.push({ kind: 'link', label: match[2], href: match[3].replaceAll('"', '%22') });
    }
    last = match.index + match[0].length;
  }
  textPieces(text.slice(last), pieces);
  return pieces;
}

function build(pieces: HelpPiece[], doc: Document, parent: Node): void {
  for (const piece of pieces) {
    switch (piece.kind) {
      case 'text':
        parent.appendChild(doc.createTextNode(piece.text));
        break;
      case 'break':
        parent.appendChild(doc.createElement('br'));
        break;
      case 'bold': {
        const strong = doc.createElement('strong');
        build(piece.pieces, doc, strong);
        parent.appendChild(strong);
        break;
      }
      case 'link': {
        const link = doc.createElement('a');
        link.href = piece.href;
        link.target = '_blank';
        link.rel = 'noopener noreferrer external';
        link.dataset.external = 'true';
        link.textContent = piece.label;
        parent.appendChild(link);
        break;
      }
    }
  }
}

export function renderHelp(text: string, doc: Document = document): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  build(parseHelp(text), doc, fragment);
  return fragment;
}

/**
 * Attachment filling an element with a rendered help text; clicks on its external links go to
 * the given opener instead of navigating the interface.
 */
export function helpText(text: string, open: (url: string) => Promise<void>) {
  return (node: HTMLElement) => {
    node.replaceChildren(renderHelp(text, node.ownerDocument));
    const onClick = (event: MouseEvent) => {
      const link = (event.target as Element | null)?.closest?.('a[data-external]');
      if (!link || !node.contains(link)) return;
      event.preventDefault();
      open(link.getAttribute('href') ?? '').catch((error) => {
        console.error('[HelpPanel] shell.open falhou:', error);
      });
    };
    node.addEventListener('click', onClick);
    return () => node.removeEventListener('click', onClick);
  };
}
