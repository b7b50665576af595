// sprax.security: XML signature validation, which this platform does not
// offer. XMLSignatureValidator says it is unsupported, keeps nothing it is
// given and reads "unknown" for every status. Compiled
// (xml_signature_validator_compiled.cpp).

package sprax.security {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;
import sprax.utils.IDataInput;

public interface IURIDereferencer {
    function dereference(uri:String):IDataInput;
}

public class XMLSignatureValidator extends EventDispatcher {
    [recipe(ctor)] public function XMLSignatureValidator();
    public static function get isSupported():Boolean;
    public function get uriDereferencer():IURIDereferencer;
    [recipe(empty)] public function set uriDereferencer(value:IURIDereferencer):void;
    public function addCertificate(cert:ByteArray, trusted:Boolean):*;
    public function get useSystemTrustStore():Boolean;
    [recipe(empty)] public function set useSystemTrustStore(value:Boolean):void;
    public function get revocationCheckSetting():String;
    [recipe(empty)] public function set revocationCheckSetting(value:String):void;
    public function get referencesValidationSetting():String;
    [recipe(empty)] public function set referencesValidationSetting(value:String):void;
    public function get referencesStatus():String;
    public function get digestStatus():String;
    public function get identityStatus():String;
    public function get validityStatus():String;
    public function get signerTrustSettings():Array;
    public function get signerExtendedKeyUsages():Array;
    public function get signerCN():String;
    public function get signerDN():String;
    [recipe(empty)] public function verify(signature:XML):void;
}

}
