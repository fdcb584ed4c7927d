// trackerSettings.ts: the texts and checks of Settings › Trackers: the connect form's checks,
// an account's lines, the folder choices, the sync rules and the pattern previews.
import type { Account, Patterns, Rules, TrackersView } from '../client/types';
import { countWords } from './text';
import { ADO_ORG_EXAMPLE, adoOrg, DEFAULT_PATTERNS, fillPattern, branchFromPattern, JIRA_ACCOUNT_SITE, JIRA_SITE_EXAMPLE, jiraSite, projectLabel, TOKEN_HOME, type TrackerKind, trackerName } from './tickets';

export const CONNECT_PROBLEMS = {
  jiraSite: `Use your Jira site, like ${JIRA_SITE_EXAMPLE}`,
  jiraEmail: 'Enter your Atlassian email and an API token',
  adoOrg: `Use your organization URL, like ${ADO_ORG_EXAMPLE}`,
  adoToken: 'Paste a personal access token with Work Items (Read & write)',
} as const;

export const TOKEN_MIN = 8;

/** Why the connect form cannot be sent yet, or null when it can. */
export function connectProblem(kind: TrackerKind, site: string, email: string, token: string): string | null {
  if (kind === 'jira') {
    if (!jiraSite(site)) return CONNECT_PROBLEMS.jiraSite;
    const mail = email.trim();
    if (!mail.includes('@') || mail.startsWith('@') || token.trim().length < TOKEN_MIN) return CONNECT_PROBLEMS.jiraEmail;
    return null;
  }
  if (!adoOrg(site)) return CONNECT_PROBLEMS.adoOrg;
  return token.trim().length < TOKEN_MIN ? CONNECT_PROBLEMS.adoToken : null;
}

export const FORM_TEXTS = {
  jira: {
    site: { label: 'Site', placeholder: JIRA_SITE_EXAMPLE },
    email: { label: 'Email', placeholder: 'you@your-team.com' },
    token: { label: 'API token', placeholder: 'Paste the API token' },
    note: 'Your Atlassian email and an API token',
  },
  ado: {
    site: { label: 'Organization URL', placeholder: ADO_ORG_EXAMPLE },
    token: { label: 'Personal access token', placeholder: 'Paste the token' },
    note: 'Sent as Basic auth with an empty user name',
  },
} as const;

/** The steps of making a token; "**" marks what is shown in bold. */
export function tokenSteps(kind: TrackerKind, site: string): string[] {
  if (kind === 'jira') {
    return [
      `On **${JIRA_ACCOUNT_SITE} › Security › API tokens**, press **Create API token**. Not the one with scopes: those don't work with a site address.`,
      'Name it **Harborkit Voza** and pick an expiry date.',
      'Copy the token and paste it above, with the email you sign in to Atlassian with.',
    ];
  }
  const org = adoOrg(site) ?? 'your organization';
  return [
    'In **User settings › Personal access tokens**, press **New Token**.',
    `Name it **Harborkit Voza**. Organization: **${org}**, not All accessible organizations.`,
    'Any expiration works. When it runs out, press **Reconnect** here.',
    'Scopes: **Custom defined**, then **Work Items: Read & write**. Press **Show all scopes** and add **Project and Team: Read**.',
    'Press **Create**, copy the token and paste it above. Azure DevOps shows it only once.',
  ];
}

export function settingsIntro(): string {
  return `Pick Jira issues and Azure DevOps work items as tasks on the canvas. Tokens stay in ${TOKEN_HOME.place}, never in config.json.`;
}

/** An account row's lines: the address and who, then where the token is and what uses it. */
export function accountLines(account: Account, folders: Pick<TrackersView, 'folders'>['folders']): { where: string; token: string } {
  const site = account.kind === 'jira' ? account.site : account.url.replace(/^https:\/\//, '');
  const who = account.email || account.name;
  const bound = Object.values(folders).filter((f) => f.account === account.id).length;
  const token = `${account.kind === 'jira' ? 'API token' : 'Token'} ${TOKEN_HOME.kept} · ${countWords(account.projects.length, 'project')}${bound ? ` · ${countWords(bound, 'folder')}` : ''}`;
  return { where: who ? `${site} · ${who}` : site, token };
}

export interface FolderOption {
  value: string;
  label: string;
}

/** The choices of a folder's tracker select, and the value it shows. */
export function folderOptions(view: Pick<TrackersView, 'accounts' | 'folders'>, folder: string): { options: FolderOption[]; value: string } {
  const options: FolderOption[] = [{ value: 'none', label: 'No tracker' }];
  for (const account of view.accounts) {
    for (const p of account.projects) options.push({ value: `${account.id}|${p.key}`, label: `${trackerName(account.kind)} · ${projectLabel(account, p.key)}` });
  }
  const binding = view.folders[folder];
  if (!binding || !view.accounts.some((a) => a.id === binding.account)) return { options, value: 'none' };
  const value = `${binding.account}|${binding.project}`;
  if (!options.some((o) => o.value === value)) options.push({ value, label: binding.project });
  return { options, value };
}

/** A select value as the binding it sets: none, or the account and project split at the first "|". */
export function bindingOf(value: string): { account: string | null; project: string | null } {
  if (value === 'none') return { account: null, project: null };
  const at = value.indexOf('|');
  return { account: value.slice(0, at), project: value.slice(at + 1) };
}

export const SYNC_RULES: { rule: keyof Rules; text: string; note: string }[] = [
  { rule: 'start', text: 'A run starts → In Progress · Active', note: 'Moves the ticket only from To Do or New' },
  { rule: 'commit', text: 'You commit → In Review · Resolved', note: 'And comments the commit on the ticket' },
  { rule: 'comments', text: 'New comments on the card', note: "In the card's Plan tab, to add as ticked notes" },
  { rule: 'plan', text: 'Post the approved plan as a comment', note: 'Off by default' },
];

export const PATTERN_EXAMPLES = [
  { key: 'HK-142', title: 'Menu bar: show how many tasks are running', type: 'Story' },
  { key: '#4817', title: 'Image upload fails for files over 5 MB', type: 'Bug' },
] as const;

export const PATTERN_NOTE = 'Use {key}, {id}, {slug}, {title} and {type}. Jira shows commits that mention the key. Azure Repos links #4817; GitHub repos need AB#4817.';

/** What a pattern gives for the two example tickets. */
export function patternPreview(which: keyof Patterns, pattern: string): string {
  const fill = which === 'branch' ? branchFromPattern : fillPattern;
  return PATTERN_EXAMPLES.map((t) => fill(pattern, t.key, t.title, t.type)).join('   ·   ');
}

export function patternsDiffer(p: Patterns): boolean {
  return p.branch !== DEFAULT_PATTERNS.branch || p.commit !== DEFAULT_PATTERNS.commit;
}
