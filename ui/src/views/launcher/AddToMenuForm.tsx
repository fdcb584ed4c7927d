// AddToMenuForm: saves a pasted link or command into the menu with its title, alias, browser or
// way of running, and folder. It replaces the launcher's list and keeps its keys to itself.
import { useEffect, useRef, useState } from 'react';
import { addItem } from '../../store/menuPage';
import type { TrayConfig, TrayItem } from '../../client/types';
import { type Os, keyLabel, terminalName } from '../../rules/display';
import {
  type AddDraft, type AddProposal, browserChoices, draftDestination, draftItem, draftProblem, formBrowser, leadingPaths, modCap,
} from '../../rules/launcher';
import { type MenuEntry, type MenuFolder, menuFolders } from '../../rules/menuSearch';
import { aliasOwner, cleanAlias } from '../../rules/paste';
import { Icon } from '../Icon';
import { Kbd } from '../Keys';
import { FolderTree } from './FolderTree';

interface Props {
  proposal: AddProposal;
  items: TrayItem[];
  entries: MenuEntry[];
  os: Os;
  terminal: string | null;
  onCancel: () => void;
  onSaved: (config: TrayConfig, item: TrayItem, destination: string, run: boolean) => void;
}

export function AddToMenuForm({ proposal, items, entries, os, terminal, onCancel, onSaved }: Props) {
  const [draft, setDraft] = useState<AddDraft>(() => ({ ...proposal, browser: formBrowser(os, proposal.browser), folder: null }));
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(leadingPaths(proposal.parent)));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const title = useRef<HTMLInputElement>(null);
  useEffect(() => title.current?.select(), []);

  const set = (change: Partial<AddDraft>) => setDraft((d) => ({ ...d, ...change }));
  const problem = draftProblem(draft, entries);
  const destination = draftDestination(items, draft.parent, draft.folder);
  const link = draft.kind === 'url';
  const aliasTrim = draft.alias.trim();
  const owner = aliasOwner(entries, draft.alias, null);

  const save = async (run: boolean) => {
    if (problem || saving) return;
    const item = draftItem(draft);
    setSaving(true);
    setError(null);
    const config = await addItem(item, draft.parent, draft.folder?.trim() || null, setError);
    if (config) onSaved(config, item, destination, run);
    else setSaving(false);
  };
  const pick = (f: MenuFolder) => {
    const key = f.path.join('.');
    const isParent = f.path.join('.') === draft.parent.join('.');
    if (f.children.length) {
      setExpanded((s) => {
        const next = new Set(s);
        if (isParent && s.has(key)) next.delete(key);
        else next.add(key);
        return next;
      });
    }
    set({ parent: f.path });
  };
  const onKey = (e: React.KeyboardEvent) => {
    e.stopPropagation();
    const mod = os === 'mac' ? e.metaKey : e.ctrlKey;
    if (e.key === 'Escape') {
      e.preventDefault();
      if (draft.folder !== null) set({ folder: null });
      else onCancel();
    } else if (e.key === 'Enter' && mod) {
      e.preventDefault();
      void save(true);
    } else if (e.key === 'Enter' && e.target instanceof HTMLInputElement) {
      e.preventDefault();
      void save(false);
    }
  };

  const shown = problem ?? error;
  return (
    <div className="add-form" onKeyDown={onKey} data-testid="add-form">
      <header className="add-head">
        <button type="button" className="icon-button" aria-label="Back" onClick={onCancel}><Icon name="back" size={15} /></button>
        <div className="add-titles"><h2>Add to menu</h2><p className="quiet">Pasted from your clipboard</p></div>
        <div className="switch" role="radiogroup" aria-label="What it is">
          {(['url', 'command'] as const).map((k) => (
            <button key={k} type="button" role="radio" aria-checked={draft.kind === k} onClick={() => set({ kind: k })}>
              {k === 'url' ? 'Link' : 'Command'}
            </button>
          ))}
        </div>
      </header>
      <label className="add-field wide">
        <span className="add-label">{link ? 'URL' : 'Command'}</span>
        <input className="mono" value={draft.value} spellCheck={false} autoComplete="off" onChange={(e) => set({ value: e.target.value })} />
      </label>
      <div className="add-columns">
        <div className="add-left">
          <label className="add-field">
            <span className="add-label">Title</span>
            <input ref={title} value={draft.title} spellCheck={false} autoComplete="off" onChange={(e) => set({ title: e.target.value })} />
          </label>
          <label className="add-field">
            <span className="add-label">Alias <span className={`alias-state${owner ? ' err' : ''}`}>{owner ? 'Taken' : aliasTrim ? 'Free' : 'None'}</span></span>
            <input className="mono" value={draft.alias} spellCheck={false} autoComplete="off" onChange={(e) => set({ alias: cleanAlias(e.target.value) })} />
            <span className="add-help">
              {owner ? `Used by ${owner.item.title?.trim() || 'another item'}`
                : aliasTrim ? `Type ${aliasTrim} and ${keyLabel(['enter'], os)} in the launcher to ${link ? 'open' : 'run'} it`
                : 'Optional: a short word to find it fast'}
            </span>
          </label>
          {link ? (
            <div className="add-field" role="group" aria-labelledby="add-open-with">
              <span className="add-label" id="add-open-with">Open with</span>
              <div className="pills">
                {browserChoices(os, draft.browser).map((c) => (
                  <button key={c.value} type="button" className={`pill${draft.browser === c.value ? ' chosen' : ''}`} aria-pressed={draft.browser === c.value}
                    onClick={() => set({ browser: c.value })}>
                    {draft.browser === c.value && <Icon name="check" size={11} />} {c.label}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <div className="add-field" role="group" aria-labelledby="add-run">
              <span className="add-label" id="add-run">Run</span>
              {[false, true].map((silent) => (
                <button key={String(silent)} type="button" className={`choice${draft.silent === silent ? ' chosen' : ''}`} aria-pressed={draft.silent === silent}
                  onClick={() => set({ silent })}>
                  <strong>{silent ? 'Silently' : 'In terminal'}</strong>
                  <span className="quiet">{silent ? 'In the background, no window opens' : `Opens ${terminalName(os, terminal)} so you see the output`}</span>
                </button>
              ))}
            </div>
          )}
        </div>
        <FolderTree folders={menuFolders(items)} parent={draft.parent} expanded={expanded} folder={draft.folder}
          where={draftDestination(items, draft.parent, null)} onTop={() => set({ parent: [] })} onPick={pick} onFolder={(folder) => set({ folder })} />
      </div>
      <footer className="ln-foot">
        {shown ? (
          <p className="ln-line err" role="alert" data-testid="add-problem"><Icon name="alert" size={13} /> {shown}</p>
        ) : (
          <p className="ln-line" data-testid="add-destination">Saves to {destination}{draft.folder !== null && <span className="tag">new folder</span>}</p>
        )}
        <button type="button" className="button" disabled={!!problem || saving} onClick={() => void save(true)}>
          {link ? 'Save & open' : 'Save & run'} <Kbd>{modCap(os, 'mod', '↵')}</Kbd>
        </button>
        <button type="button" className="button primary" disabled={!!problem || saving} onClick={() => void save(false)}>
          {saving ? 'Saving…' : 'Save'} <Kbd>↵</Kbd>
        </button>
      </footer>
    </div>
  );
}
