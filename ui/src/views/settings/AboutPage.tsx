// AboutPage: updates and the anonymous usage stats switch.
import { setStats } from '../../store/settingsPage';
import { statsLine } from '../../rules/settings';
import { UpdatesSection } from '../usage/UpdatesSection';
import { saveWith, type SettingsContext, Toggle } from './SettingsView';

export function AboutPage(c: SettingsContext) {
  const change = async (on: boolean) => {
    const next = await saveWith(c.say, () => setStats(on));
    if (next) c.setStats(next);
  };
  return (
    <>
      <UpdatesSection />
      <section className="settings-section" id="privacy" aria-labelledby="privacy-head">
        <h3 className="group-head" id="privacy-head">Privacy</h3>
        <Toggle label="Share anonymous usage stats" line={statsLine(c.stats ? c.stats.sends : null)}
          checked={c.stats?.on === true} disabled={c.stats === null} onChange={(on) => void change(on)} />
      </section>
    </>
  );
}
