// AboutPage: updates and the anonymous usage stats switch.
import { statsLine } from '../../rules/settings';
import { UpdatesSection } from '../usage/UpdatesSection';
import { type SettingsContext, Toggle } from './settingsParts';

export function AboutPage(c: SettingsContext) {
  const change = async (on: boolean) => {
    await c.settings.setStats(on, c.say);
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
