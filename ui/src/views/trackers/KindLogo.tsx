// KindLogo: the small mark of a tracker kind beside an account or a connect form.
export function KindLogo({ kind }: { kind: 'jira' | 'ado' }) {
  return <span className="kind-logo" data-kind={kind} aria-hidden="true">{kind === 'jira' ? 'J' : 'A'}</span>;
}
