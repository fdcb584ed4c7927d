// previewKit.ts: the preview's sample agent kit and project analysis for the sample folder, so
// the kit browser, the skills block and the analysis tabs have something to show.
import type { KitFile, KitList, OverviewView } from '../client/types';

type Answer = (args: Record<string, unknown>) => unknown;

const ROOT = '/home/dev/projects/harbor';

export function kitSamples(now: number): Record<string, Answer> {
  const kit: KitList = {
    skills: [
      { name: 'release-notes', desc: 'Write the notes of a release', hint: 'version', agent: 'claude', scope: 'project', kind: 'skill', path: `${ROOT}/.claude/skills/release-notes/SKILL.md` },
      { name: 'run-checks', desc: 'Lint, type-check and test', hint: '', agent: 'claude', scope: 'project', kind: 'skill', path: `${ROOT}/.claude/skills/run-checks/SKILL.md`, also: 'codex' },
      { name: 'deploy', desc: 'Ship the app', hint: '', agent: 'claude', scope: 'project', kind: 'command', path: `${ROOT}/.claude/commands/deploy.md` },
      { name: 'tidy-imports', desc: 'Sort imports', hint: '', agent: 'claude', scope: 'user', kind: 'skill', path: '/home/dev/.claude/skills/tidy-imports/SKILL.md' },
    ],
    rules: [
      { name: 'CLAUDE.md', scope: 'project', path: `${ROOT}/CLAUDE.md` },
      { name: 'style', scope: 'project', path: `${ROOT}/.claude/rules/style.md` },
    ],
  };
  const files = new Map<string, KitFile>();
  const file = (path: string): KitFile => files.get(path) ?? { path, text: `# ${path.split('/').slice(-2).join('/')}\n\nA sample file of the preview.\n`, modified: now, readOnly: false };
  const overview: OverviewView = {
    saved: {
      overview: '# Harbor\nA sample project of the preview.', setup: '## Run\n```sh\nnpm run dev\n```', head: 'abc1234', made: now - 2 * 3_600_000, agent: 'claude', checked: now - 3_600_000,
      checks: [
        { id: 'node', title: 'Node 20 or newer', test: 'node --version', fix: 'nvm install 20', state: 'ok', note: 'v20.19.4', optional: false },
        { id: 'deps', title: 'Dependencies installed', test: 'test -d node_modules', fix: 'npm install', state: 'missing', note: '', optional: false },
      ],
      ideas: [{ name: 'run-dev', desc: 'Start the app in development', text: '---\nname: run-dev\n---\n# Run dev\n1. Run `npm run dev`\n' }],
    },
    head: 'abc1234', running: false, error: null, tries: 0, checking: false, checkError: null,
  };
  return {
    list_skills: () => kit,
    read_kit_file: (args) => file(String(args.path)),
    stat_kit_file: (args) => file(String(args.path)).modified,
    write_kit_file: (args) => {
      const saved: KitFile = { path: String(args.path), text: String(args.text), modified: Date.now(), readOnly: false };
      files.set(saved.path, saved);
      return saved;
    },
    get_overview: () => overview,
  };
}
