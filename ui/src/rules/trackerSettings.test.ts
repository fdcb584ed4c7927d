import { describe, expect, it } from 'vitest';
import type { Account } from '../client/types';
import { accountLines, bindingOf, connectProblem, folderOptions, patternPreview, patternsDiffer, tokenSteps } from './trackerSettings';

const jira: Account = { id: 'jira:acme.atlassian.net', kind: 'jira', site: 'acme.atlassian.net', url: 'https://acme.atlassian.net', email: 'dana@acme.test', name: 'Dana Dev', projects: [{ key: 'ALP', name: 'Alpha' }, { key: 'BET', name: 'Beta' }], error: null };
const ado: Account = { id: 'ado:acme', kind: 'ado', site: 'acme', url: 'https://dev.azure.com/acme', email: '', name: 'Ada Ops', projects: [{ key: 'Alpha', name: 'Alpha' }], error: null };

describe('connectProblem', () => {
  it.each([
    ['jira', 'acme', 'dana@acme.test', 'jira-token-1', 'Use your Jira site, like your-team.atlassian.net'],
    ['jira', 'acme.atlassian.net', 'dana', 'jira-token-1', 'Enter your Atlassian email and an API token'],
    ['jira', 'acme.atlassian.net', ' @acme.test', 'jira-token-1', 'Enter your Atlassian email and an API token'],
    ['jira', 'acme.atlassian.net', 'dana@acme.test', ' 1234567 ', 'Enter your Atlassian email and an API token'],
    ['jira', 'https://acme.atlassian.net/', 'dana@acme.test', '12345678', null],
    ['ado', 'acme', '', 'ado-token-12', 'Use your organization URL, like https://dev.azure.com/your-organization'],
    ['ado', 'https://dev.azure.com/acme', '', 'short', 'Paste a personal access token with Work Items (Read & write)'],
    ['ado', 'https://acme.visualstudio.com/', '', 'ado-token-12', null],
  ] as const)('%s %j %j %j: %j', (kind, site, email, token, want) => expect(connectProblem(kind, site, email, token)).toBe(want));
});

describe('settings lines', () => {
  it('tells where an account is, who it is and what uses it', () => {
    expect(accountLines(jira, { '/a': { account: jira.id, project: 'ALP' } })).toEqual({
      where: 'acme.atlassian.net · dana@acme.test', token: 'API token in your keyring · 2 projects · 1 folder',
    });
    expect(accountLines(ado, {})).toEqual({ where: 'dev.azure.com/acme · Ada Ops', token: 'Token in your keyring · 1 project' });
  });

  it('offers every project and keeps a binding to a project no longer listed', () => {
    const view = { accounts: [jira, ado], folders: { '/a': { account: jira.id, project: 'OLD' }, '/b': { account: 'jira:gone.atlassian.net', project: 'X' } } };
    const a = folderOptions(view, '/a');
    expect(a.options.map((o) => o.label)).toEqual(['No tracker', 'Jira · ALP · Alpha', 'Jira · BET · Beta', 'Azure DevOps · acme / Alpha', 'OLD']);
    expect(a.value).toBe('jira:acme.atlassian.net|OLD');
    expect(folderOptions(view, '/b').value).toBe('none');
    expect(bindingOf('ado:acme|Alpha|x')).toEqual({ account: 'ado:acme', project: 'Alpha|x' });
    expect(bindingOf('none')).toEqual({ account: null, project: null });
  });

  it('previews patterns on the two example tickets', () => {
    expect(patternPreview('branch', 'feature/{key}-{slug}')).toBe('feature/HK-142-menu-bar-show-how-many   ·   feature/4817-image-upload-fails-for-files');
    expect(patternPreview('commit', '{key}: {title}')).toBe('HK-142: Menu bar: show how many tasks are running   ·   #4817: Image upload fails for files over 5 MB');
    expect(patternsDiffer({ branch: 'feature/{key}-{slug}', commit: '{key}: {title}' })).toBe(false);
    expect(patternsDiffer({ branch: 'work/{key}', commit: '{key}: {title}' })).toBe(true);
  });

  it('names the organisation in the Azure DevOps token steps', () => {
    expect(tokenSteps('ado', 'https://dev.azure.com/Acme')[1]).toBe('Name it **Harborkit Voza**. Organization: **Acme**, not All accessible organizations.');
    expect(tokenSteps('ado', '')[1]).toContain('**your organization**');
    expect(tokenSteps('jira', '')[0]).toBe('On **id.atlassian.com › Security › API tokens**, press **Create API token**. Not the one with scopes: those don\'t work with a site address.');
  });
});
