/** A catalogue section: texts and nested sections, addressed by dotted keys. */
export interface Catalogue {
  [name: string]: string | Catalogue;
}

export type TranslateValues = Record<string, string | number | boolean | null | undefined>;

export type TranslateFn = (key: string, values?: TranslateValues) => string;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** The text under a dotted key, or undefined when the key is unknown or names a section. */
function findText(catalogue: Catalogue, key: string): string | undefined {
  let node: string | Catalogue = catalogue;
  for (const step of key.split('.')) {
    // Own properties only, so keys like "constructor" never reach Object.prototype.
    if (typeof node !== 'object' || !Object.hasOwn(node, step)) return undefined;
    node = node[step];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Looks a key up and fills its {placeholders} from `values` in one pass, so a value that
 * itself contains braces is never expanded again. An unknown key or a section gives the key
 * back; a placeholder without a value (absent, undefined or null) stays as written.
 */
export function translate(catalogue: Catalogue, key: string, values?: TranslateValues): string {
  const text = findText(catalogue, key);
  if (text === undefined) return key;
  if (!values) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    const value = Object.hasOwn(values, name) ? values[name] : undefined;
    return value === undefined || value === null ? placeholder : String(value);
  });
}
