import { LogOut, User as UserIcon } from 'lucide-react';
import { useAuth } from '../auth/authContext';
import { confirmed } from '../shell/confirmDialog';
import { accountInitials, accountKind } from './providerChoice';
import * as S from './settingsStyles';
import { color } from '../styles/tokens';

/** The signed-in product account, with its sign-out. */
export function AccountSection({ onClose }: { onClose(): void }) {
  const { user, firebaseUser, logout } = useAuth();
  if (!user && !firebaseUser) return null;

  const displayName = firebaseUser?.displayName ?? null;
  const email = firebaseUser?.email || user?.email || null;
  const initials = accountInitials(displayName || firebaseUser?.email || user?.email || '?');

  const signOut = async () => {
    if (!(await confirmed("Sign out of Tabrelle? You'll be sent to the login screen."))) return;
    try {
      await logout();
      onClose();
    } catch (err) {
      console.error('[settings] logout failed:', err);
    }
  };

  return (
    <>
      <S.SectionLabel>Account</S.SectionLabel>
      <S.AccountCard data-testid="account-card">
        <S.AccountHeader>
          <S.Avatar>{initials || <UserIcon size={12} />}</S.Avatar>
          <div>
            <div>{displayName || 'Tabrelle user'}</div>
            <small style={{ color: color.textFaint }}>{accountKind(firebaseUser?.providerData ?? [])}</small>
          </div>
          <S.LogoutBtn onClick={() => void signOut()}>
            <LogOut size={11} /> Sign out
          </S.LogoutBtn>
        </S.AccountHeader>
        {displayName && <Row label="Name" value={displayName} />}
        <Row label="Email" value={email ?? '—'} />
        {firebaseUser?.uid && <Row label="Account ID" value={firebaseUser.uid} tooltip />}
        {user?.userId && <Row label="Tabrelle User ID" value={user.userId} tooltip />}
      </S.AccountCard>
    </>
  );
}

function Row({ label, value, tooltip }: { label: string; value: string; tooltip?: boolean }) {
  return (
    <S.AccountField>
      <S.AccountFieldLabel>{label}</S.AccountFieldLabel>
      <S.AccountFieldValue title={tooltip ? value : undefined}>{value}</S.AccountFieldValue>
    </S.AccountField>
  );
}
