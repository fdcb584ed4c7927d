// SkillIdeas: the Skills tab's "Ideas for this project": the analysis's skill ideas, each opening
// to its text, with Add and a dismiss button; or, without ideas, where the analysis stands: it is
// reading, no agent is installed, it failed (with Retry), it never ran, or it is older than ideas.
import { useState } from 'react';
import type { Idea, OverviewView } from '../../client/types';
import { ideasState, withoutFrontMatter } from '../../rules/skills';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore, kitStore } from '../../store/kitPage';
import { AgentMissingHelp } from '../AgentMissingHelp';
import { MarkdownView } from '../MarkdownView';

export function SkillIdeas({ board, folder, view, ideas }: { board: BoardStore; folder: string; view: OverviewView | null; ideas: Idea[] }) {
  const [open, setOpen] = useState<string | null>(null);
  const state = ideasState(view, ideas);
  const analyses = analysisStore();
  const kits = kitStore();
  const notice = (text: string, icon: string) => board.notify({ icon, text });
  const fail = (text: string) => notice(text, 'alert');
  const start = () => void analyses.startAnalysis(folder);
  const add = async (idea: Idea) => {
    if ((await kits.makeSkill(folder, idea.name, idea.text, fail)) !== undefined) notice(`Added **/${idea.name}** to the skills of this folder`, 'spark');
  };
  return (
    <section className="skill-ideas" aria-label="Ideas for this project">
      <h3 className="group-head">Ideas for this project{ideas.length ? ` · ${ideas.length}` : ''}</h3>
      {ideas.map((i) => (
        <div key={i.name} className="idea">
          <div className="skill-row">
            <button type="button" className="link grow" aria-expanded={open === i.name} onClick={() => setOpen(open === i.name ? null : i.name)}>
              <span className="mono">/{i.name}</span> <span className="quiet">{i.desc}</span>
            </button>
            <button type="button" className="mini" title={`Create .claude/skills/${i.name}/SKILL.md`} onClick={() => void add(i)}>Add</button>
            <button type="button" className="mini" aria-label={`Dismiss ${i.name}`} title="Dismiss this idea" onClick={() => void analyses.dropIdea(folder, i.name, fail)}>✕</button>
          </div>
          {open === i.name && (
            <div className="idea-text">
              {i.desc && <p>{i.desc}</p>}
              <MarkdownView md={withoutFrontMatter(i.text)} doc root={folder} onError={(t) => notice(t, 'alert')} />
            </div>
          )}
        </div>
      ))}
      {state === 'running' && <p className="quiet" role="status"><span className="spinner" aria-hidden="true" /> Claude is reading the project. Skill ideas for it show here</p>}
      {state === 'agent' && <AgentMissingHelp onRetry={start} onNotice={notice} />}
      {state === 'error' && <p className="error" role="alert">{view?.error} <button type="button" className="mini" onClick={start}>Retry</button></p>}
      {state === 'none' && (
        <p className="quiet">Claude can read this project and suggest skills for it, like starting it or running its checks.{' '}
          <button type="button" className="mini" onClick={start}>Analyse the project</button></p>
      )}
      {state === 'old' && (
        <p className="quiet">This folder was analysed before skill ideas existed.{' '}
          <button type="button" className="mini" onClick={start}>Analyse again</button></p>
      )}
    </section>
  );
}
