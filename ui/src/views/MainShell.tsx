// MainShell: the main window's frame until the canvas arrives: the wordmark, and the user's
// menu as the core reports it.
import { MenuSummary } from './MenuSummary';
import { Wordmark } from './Wordmark';

export function MainShell() {
  return (
    <div className="main-window">
      <div className="wallpaper" />
      <div className="main-content">
        <header className="topbar"><Wordmark /></header>
        <section className="glass shell-card">
          <h1 className="display shell-title">Canvas</h1>
          <p className="quiet">Your agent runs will gather here.</p>
          <MenuSummary />
        </section>
      </div>
    </div>
  );
}
