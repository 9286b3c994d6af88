/** Last component of a path, split at slashes and backslashes; the whole path when it is empty. */
export function fileNameOf(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? '';
  return last === '' ? path : last;
}
