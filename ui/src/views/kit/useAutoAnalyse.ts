// useAutoAnalyse: the main window's part in project analysis: new folders go to the analysis
// store's automatic start, a finished automatic analysis becomes a notice, and the store's
// failures become alert toasts. A selected project card counts as an open folder: its analysis
// starts when it has none. The kit lists are read again when the window gains focus.
import { useEffect } from 'react';
import type { BoardStore } from '../../store/boardStore';
import { analysisStore, kitStore, setAnalysisNotices } from '../../store/kitPage';
import { useStore } from '../../store/useStore';

export function useAutoAnalyse(board: BoardStore, current: string | null, selected: string | null) {
  const version = useStore(analysisStore());
  useEffect(() => {
    const store = analysisStore();
    setAnalysisNotices((text) => board.notify({ icon: 'alert', text }));
    store.setOnReady((folder) => board.notify({
      icon: 'spark', text: `Analysed **${board.project(folder).name}**: its overview, setup and skill ideas are ready`, task: `folder:${folder}`, label: 'Show',
    }));
    const focus = () => kitStore().focused();
    window.addEventListener('focus', focus);
    return () => window.removeEventListener('focus', focus);
  }, [board]);
  const ids = board.get().projects.map((p) => p.id).join('\n');
  const hidden = board.get().hidden.join('\n');
  useEffect(() => {
    if (!board.get().ready) return;
    const projects = ids ? ids.split('\n') : [];
    void analysisStore().autoAnalyse(projects, current && !projects.includes(current) ? current : null, hidden ? hidden.split('\n') : []);
  }, [board, board.get().ready, ids, hidden, current]);
  useEffect(() => {
    if (selected?.startsWith('folder:')) analysisStore().analyseOpenFolder(selected.slice(7));
  }, [selected, version]);
}
