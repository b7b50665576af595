// The application block of the XML document tests: a node subclass whose
// removeNode (xml_fixture_compiled.cpp) hands its call to the running test,
// which may rearrange the tree from there.

package xmlfix {

import sprax.xml.XMLNode;

public class HookedNode extends XMLNode {
    [recipe(ctor_pass=2)] public function HookedNode(type:uint, value:String);
    override public function removeNode():void;
}

}
