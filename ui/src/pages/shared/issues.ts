/** The SECClasS and WBS pages list only the first issues; the title counts them all. */
export const ISSUES_SHOWN = 20;

/** Portuguese in both languages. */
export function issueListTitle(count: number): string {
  return `Problemas de validação (${count})`;
}
