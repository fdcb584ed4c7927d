// GitAskBox: under the graph, the box that asks an agent what to do with git: a few ready
// questions, the agent to ask, and the user's own words. The answer is a plan on the right.
import { agentName } from '../../rules/display';
import type { GitPage } from './useGitPage';

export function GitAskBox({ g }: { g: GitPage }) {
  const { page, view, agent, agents } = g;
  const chips = [g.groups.length >= 2 ? 'Commit each task separately' : 'What should I commit, and how?', 'Bring my branch up to date', 'What should I do next?', 'Undo my last commit'];
  const an = agentName(agent);
  return (
    <div className="gv-ask">
      <div className="gv-chips">
        {chips.map((c) => <button key={c} type="button" className="gv-chip" title={`Asks ${an} this. The answer is a list of steps on the right; nothing runs until you confirm each one.`} onClick={() => g.sendAsk(c)}>{c}</button>)}
      </div>
      <div className="gv-row-flex">
        <div className="gv-seg" role="radiogroup" aria-label="Agent">
          {agents.map((a) => (
            <button key={a} type="button" role="radio" aria-checked={agent === a} className={agent === a ? 'on' : ''}
              title={`${agentName(a)} answers the box here, Summarize, Review and Suggest message.`}
              onClick={() => page.setAgent(a)}>{agentName(a)}</button>
          ))}
        </div>
        <input type="text" className="gv-ask-input" value={view.askText} aria-label="Ask about git" placeholder={`Tell ${an} what to do with git: merge, split into commits, undo…`}
          onChange={(e) => page.setAskText(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && g.sendAsk(view.askText)} />
        <button type="button" className="gv-btn" disabled={!view.askText.trim() || view.asking !== null} title={`Sends your request to ${an}. It only plans: every step opens a preview you confirm.`}
          onClick={() => g.sendAsk(view.askText)}>Ask</button>
      </div>
    </div>
  );
}
