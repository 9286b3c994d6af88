import { formatNumber } from '$lib/i18n';
import type { ValidationIssue } from '$lib/types';

/** The SECClasS and WBS pages list only the first issues; the title counts them all. */
export const ISSUES_SHOWN = 20;

/** Portuguese in both languages, its number too. */
export function issueListTitle(count: number): string {
  return `Problemas de validação (${formatNumber(count, 'pt')})`;
}

const ROW_PREFIX = /^Linha (\d+):\s*/;

/**
 * The issues ordered by row (those without one first, as they concern the whole sheet), each
 * with one row prefix: a message that names its own row ("Linha 8: …") drops it, since the
 * list shows the row already.
 */
export function issuesByRow(issues: readonly ValidationIssue[]): ValidationIssue[] {
  return issues
    .map((issue) => {
      const own = ROW_PREFIX.exec(issue.message);
      return own && issue.row && Number(own[1]) === issue.row
        ? { ...issue, message: issue.message.slice(own[0].length) }
        : issue;
    })
    .sort((a, b) => (a.row || 0) - (b.row || 0));
}
