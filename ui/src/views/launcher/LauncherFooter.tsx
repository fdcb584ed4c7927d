// LauncherFooter: the error, the note or the key hints, and the buttons of the selection; while
// the alias editor is open, the editor itself.
import { useEffect, useRef } from 'react';
import type { Os } from '../../rules/display';
import { modCap } from '../../rules/launcher';
import { Icon } from '../Icon';
import { Kbd } from '../Keys';

export interface AliasEdit {
  path: number[];
  title: string;
  value: string;
}

interface Props {
  os: Os;
  error: string | null;
  note: string | null;
  pasteKind: 'url' | 'command' | null;
  completion: boolean;
  emptyQuery: boolean;
  selectedKind: 'url' | 'other' | null;
  aliasEdit: AliasEdit | null;
  aliasTaken: boolean;
  onAliasChange: (value: string) => void;
  onAliasSave: () => void;
  onAliasCancel: () => void;
  onRunOnce: () => void;
  onAdd: () => void;
  onCopy: () => void;
  onAlias: () => void;
  onRun: () => void;
}

function Hint({ cap, word }: { cap: string; word: string }) {
  return <span className="hint"><Kbd>{cap}</Kbd> {word}</span>;
}

export function LauncherFooter(p: Props) {
  const field = useRef<HTMLInputElement>(null);
  const editing = p.aliasEdit !== null;
  useEffect(() => {
    if (editing) field.current?.select();
  }, [editing]);

  if (p.aliasEdit) {
    const value = p.aliasEdit.value.trim();
    return (
      <footer className="ln-foot" data-testid="alias-editor">
        {p.error ? <p className="ln-line err" role="alert"><Icon name="alert" size={13} /> {p.error}</p> : (
          <label className="ln-line">
            Alias for {p.aliasEdit.title}
            <input ref={field} className="alias-field mono" value={p.aliasEdit.value} spellCheck={false} autoComplete="off"
              onChange={(e) => p.onAliasChange(e.target.value)} />
            <span className={`alias-state${p.aliasTaken ? ' err' : ''}`} role="status">
              {p.aliasTaken ? <><Icon name="alert" size={12} /> Taken</> : value ? <><Icon name="check" size={12} /> Free</> : 'None'}
            </span>
          </label>
        )}
        <button type="button" className="button" onClick={p.onAliasCancel}>Cancel <Kbd>esc</Kbd></button>
        <button type="button" className="button primary" disabled={p.aliasTaken} onClick={p.onAliasSave}>Save <Kbd>↵</Kbd></button>
      </footer>
    );
  }

  const none = p.selectedKind === null;
  return (
    <footer className="ln-foot">
      {p.error ? (
        <p className="ln-line err" role="alert" data-testid="launcher-error"><Icon name="alert" size={13} /> {p.error}</p>
      ) : p.note ? (
        <p className="ln-line ok" role="status" data-testid="launcher-note"><Icon name="check" size={13} /> {p.note}</p>
      ) : (
        <p className="ln-line hints">
          {p.completion && <Hint cap="tab" word="Complete" />}
          <Hint cap="↑↓" word="Move" />
          {p.pasteKind ? <Hint cap="esc" word="Clear" /> : <Hint cap={modCap(p.os, 'mod', '1–9')} word="Quick run" />}
          {p.emptyQuery && <Hint cap={modCap(p.os, 'mod', 'V')} word="Paste to add" />}
        </p>
      )}
      {p.pasteKind ? (
        <>
          <button type="button" className="button" onClick={p.onRunOnce}>
            {p.pasteKind === 'url' ? 'Open once' : 'Run once'} <Kbd>{modCap(p.os, 'mod', '↵')}</Kbd>
          </button>
          <button type="button" className="button primary" onClick={p.onAdd}>Add to menu… <Kbd>↵</Kbd></button>
        </>
      ) : (
        <>
          <button type="button" className="button" disabled={none} onClick={p.onCopy}>Copy <Kbd>{modCap(p.os, 'alt', '↵')}</Kbd></button>
          <button type="button" className="button" disabled={none} onClick={p.onAlias}>Alias <Kbd>{modCap(p.os, 'mod', 'E')}</Kbd></button>
          <button type="button" className="button primary" disabled={none} onClick={p.onRun}>
            {p.selectedKind === 'url' ? 'Open' : 'Run'} <Kbd>↵</Kbd>
          </button>
        </>
      )}
    </footer>
  );
}
