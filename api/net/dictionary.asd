// sprax.utils.Dictionary: a dynamic object keyed by identity for objects,
// optionally holding its object keys weakly. The native half is
// zemplar::DictionaryObject and zemplar::DictionaryClass (dictionary.h).

package sprax.utils {

[native(cls="DictionaryClass", instance="DictionaryObject")]
public dynamic class Dictionary {
    public function Dictionary(weakKeys:Boolean = false);
    [native] private function init(weakKeys:Boolean):void;
}

}
